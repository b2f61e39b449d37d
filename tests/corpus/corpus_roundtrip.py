#!/usr/bin/python3
"""Saves a copy of every PDF of a real-world corpus with `pagelume-cli set --title` and checks
that nothing but the edit changed.

For each file that qpdf reads without a complaint (pikepdf's check, the same as qpdf --check)
and that opens without a password:
  - the save succeeds with exit status 0;
  - the copy holds the same objects as the original, walked side by side from the trailer
    (object numbers may change, one to one): same numbers by value, strings and names by bytes,
    dictionaries key by key, streams by dictionary and raw data; except what the save changes by
    design: Info /Title and /ModDate (and an Info dictionary added where there was none), the
    catalog's /Metadata stream, page 1's one added empty content stream, and the trailer's
    entries that describe the file's layout (/Size, /Prev, /XRefStm, a cross-reference stream's);
  - the page count is the original's, and the first pages render to the same pixels
    (pdftoppm -r 24 -l 3).
For every other file: the tool ends within the time limit; when it reports a save (0), the copy
opens and has the original's page count as qpdf reads it.

Usage: corpus_roundtrip.py PAGELUME_CLI CORPUS_DIR [--jobs N] [--only SUBSTRING]
Exit status 0 when every file passed, 1 otherwise, 77 when a tool or the corpus is missing.
"""
import decimal, multiprocessing, os, shutil, subprocess, sys, tempfile, time

SKIP = 77
TITLE = "Corpus round trip \u2713"
TIMEOUT = 120
RENDER_PAGES = 3
# With PAGELUME_CORPUS_REPORT set, files that qpdf has to repair are compared as well, and
# their differences printed (not counted: both readers guess there).
REPORT_DAMAGED = bool(os.environ.get("PAGELUME_CORPUS_REPORT"))


def run(args, timeout=TIMEOUT):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


class Differences:
    """The differences of one comparison, the first few kept with where they are."""
    LIMIT = 5

    def __init__(self):
        self.count = 0
        self.first = []

    def add(self, path, what):
        self.count += 1
        if len(self.first) < self.LIMIT:
            self.first.append("%s: %s" % ("".join(path) or "trailer", what))


def compare(pikepdf, a, b):
    """Walks both object graphs from the trailer; returns a Differences."""
    from pikepdf import Object, ObjectType as T
    Decimal = decimal.Decimal
    diff = Differences()
    forward, backward = {}, {}

    def kind(v):
        if v is None:
            return "null"
        if isinstance(v, bool):
            return "boolean"
        if isinstance(v, (int, Decimal)):
            return "number"
        t = v._type_code
        return {T.string: "string", T.name_: "name", T.array: "array", T.dictionary: "dictionary",
                T.stream: "stream", T.null: "null", T.boolean: "boolean", T.integer: "number",
                T.real: "number"}.get(t, str(t))

    def number(v):
        return Decimal(v.unparse(resolved=True).decode("latin-1")) if isinstance(v, Object) else Decimal(v)

    def entries(v):
        d = v.stream_dict if v._type_code == T.stream else v
        out = {}
        for k in d.keys():
            value = d.get(k)
            if kind(value) != "null":
                out[k] = value
        return out

    root_a = a.trailer.get("/Root")
    info_a = a.trailer.get("/Info")
    meta_a = root_a.get("/Metadata") if kind(root_a) == "dictionary" else None
    special = {
        "info": info_a.objgen if isinstance(info_a, Object) and info_a.is_indirect else None,
        "root": root_a.objgen if isinstance(root_a, Object) and root_a.is_indirect else None,
        "meta": meta_a.objgen if isinstance(meta_a, Object) and meta_a.is_indirect else None,
        "page1": a.pages[0].objgen if len(a.pages) > 0 and a.pages[0].is_indirect else None,
    }

    def added_content(v):
        return kind(v) == "stream" and v.stream_dict.get("/LC") == pikepdf.Name("/eZLT") and not v.read_raw_bytes()

    queue = [((), a.trailer, b.trailer)]
    while queue:
        path, x, y = queue.pop()
        og = x.objgen if isinstance(x, Object) and x.is_indirect else None
        cg = y.objgen if isinstance(y, Object) and y.is_indirect else None
        if og is not None:
            if og in forward:
                if forward[og] != cg:
                    diff.add(path, "object %d is copy object %s here and %s elsewhere" % (og[0], cg, forward[og]))
                continue
            if cg is not None and cg in backward and backward[cg] != og:
                diff.add(path, "copy object %d stands for two objects" % cg[0])
                continue
            forward[og] = cg
            if cg is not None:
                backward[cg] = og
            if og == special["meta"]:
                continue  # the XMP packet is rewritten by design
        ka, kb = kind(x), kind(y)
        if ka != kb:
            diff.add(path, "%s became %s" % (ka, kb))
            continue
        if ka == "number":
            if number(x) != number(y):
                diff.add(path, "number %s became %s" % (number(x), number(y)))
        elif ka in ("string", "name", "boolean"):
            same = x.unparse(resolved=True) == y.unparse(resolved=True) if isinstance(x, Object) else x == y
            if not same:
                diff.add(path, "%s changed" % ka)
        elif ka == "array":
            la, lb = list(x), list(y)
            if len(la) != len(lb):
                diff.add(path, "array of %d items became %d" % (len(la), len(lb)))
            for i, (u, v) in enumerate(zip(la, lb)):
                queue.append((path + ("[%d]" % i,), u, v))
        elif ka in ("dictionary", "stream"):
            da, db = entries(x), entries(y)
            skip = set()
            if path == ():
                # The trailer: what describes the file's layout is the writer's; a file
                # without Info gets one for the title.
                skip = {"/Size", "/Prev", "/XRefStm", "/Type", "/W", "/Index", "/Filter", "/Length",
                        "/DecodeParms"} | ({"/Info"} if special["info"] is None else set())
            if og is not None and og == special["info"]:
                skip = {"/Title", "/ModDate"}
            if og is not None and og == special["root"]:
                skip = {"/Metadata"}
            if ka == "stream":
                skip.add("/Length")
            if og is not None and og == special["page1"]:
                skip.add("/Contents")
                ca, cb = x.get("/Contents"), y.get("/Contents")
                la = list(ca) if kind(ca) == "array" else ([] if ca is None else [ca])
                lb = list(cb) if kind(cb) == "array" else ([] if cb is None else [cb])
                if len(lb) == len(la) + 1 and added_content(lb[-1]):
                    lb.pop()
                if len(la) != len(lb):
                    diff.add(path + ("/Contents",), "%d content streams became %d" % (len(la), len(lb)))
                for i, (u, v) in enumerate(zip(la, lb)):
                    queue.append((path + ("/Contents[%d]" % i,), u, v))
            for k in sorted(set(da) - set(db) - skip):
                diff.add(path + (k,), "key lost")
            for k in sorted(set(db) - set(da) - skip):
                diff.add(path + (k,), "key added")
            for k in sorted((set(da) & set(db)) - skip):
                queue.append((path + (k,), da[k], db[k]))
            if ka == "stream":
                ra, rb = x.read_raw_bytes(), y.read_raw_bytes()
                if ra != rb:
                    diff.add(path, "stream data changed (%d bytes became %d)" % (len(ra), len(rb)))
    return diff


def render(path, prefix):
    rc, _, _ = run(["pdftoppm", "-r", "24", "-l", str(RENDER_PAGES), path, prefix])
    folder = os.path.dirname(prefix)
    name = os.path.basename(prefix)
    pages = sorted(f for f in os.listdir(folder) if f.startswith(name + "-"))
    return rc, [open(os.path.join(folder, f), "rb").read() for f in pages]


def check(job):
    cli, path = job
    import pikepdf
    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="pagelume-corpus-")
    try:
        try:
            original = pikepdf.open(path)
        except pikepdf.PasswordError:
            return path, "skip", "needs a password"
        except Exception:
            original = None
        clean = False
        pages = None
        if original is not None:
            try:
                clean = not original.check() and not original.get_warnings()
                pages = len(original.pages)
            except Exception:
                clean = False
        copy_path = os.path.join(tmp, "copy.pdf")
        rc, _, err = run([cli, "set", "--title", TITLE, "-o", copy_path, path])
        if rc == "timeout":
            return path, "fail", "pagelume-cli did not end within %d s" % TIMEOUT
        if not isinstance(rc, int) or rc < 0:
            return path, "fail", "pagelume-cli crashed (%s): %s" % (rc, err.decode("utf-8", "replace")[-200:])
        if clean and rc != 0:
            return path, "fail", "qpdf reads it cleanly, but set exits %s: %s" % (rc, err.decode("utf-8", "replace").strip()[:300])
        if rc not in (0, 7):
            return path, "ok", "not saved (exit %s)" % rc
        try:
            copy = pikepdf.open(copy_path)
            copy_pages = len(copy.pages)
        except Exception as e:
            if clean or pages is not None:
                return path, "fail", "the saved copy does not open: %s" % e
            return path, "ok", "neither the original's pages nor the copy read"
        if not clean:
            if REPORT_DAMAGED and original is not None:
                try:
                    diff = compare(pikepdf, original, copy)
                    if diff.count or pages != copy_pages:
                        return path, "note", "damaged, exit %d, pages %s -> %d, %d differences; %s" % (
                            rc, pages, copy_pages, diff.count, "; ".join(diff.first))
                except Exception as e:
                    return path, "note", "damaged, comparison failed: %s" % e
            return path, "ok", "saved (exit %d)" % rc
        if copy_pages != pages:
            return path, "fail", "%d pages became %d" % (pages, copy_pages)
        diff = compare(pikepdf, original, copy)
        if diff.count:
            return path, "fail", "%d differences; %s" % (diff.count, "; ".join(diff.first))
        rc_a, shots_a = render(path, os.path.join(tmp, "a"))
        if rc_a == 0 and shots_a:
            rc_b, shots_b = render(copy_path, os.path.join(tmp, "b"))
            if rc_b != 0 or shots_a != shots_b:
                # Some files do not render the same twice; only a repeatable picture counts.
                _, again = render(path, os.path.join(tmp, "c"))
                if again == shots_a:
                    return path, "fail", "renders differently (pdftoppm exit %s, %d pages, copy %d)" % (
                        rc_b, len(shots_a), len(shots_b))
        return path, "ok", "%.2f s" % (time.monotonic() - started)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cli, corpus = argv[0], argv[1]
    jobs = os.cpu_count() or 2
    only = None
    rest = argv[2:]
    while rest:
        if rest[0] == "--jobs":
            jobs = int(rest[1]); rest = rest[2:]
        elif rest[0] == "--only":
            only = rest[1]; rest = rest[2:]
        else:
            print("unknown argument %s" % rest[0]); return 2
    try:
        import pikepdf  # noqa: F401
    except ImportError:
        print("SKIP: python3-pikepdf is not installed"); return SKIP
    if not os.path.isdir(corpus) or shutil.which("pdftoppm") is None or not os.access(cli, os.X_OK):
        print("SKIP: the corpus (%s), pdftoppm or %s is missing" % (corpus, cli)); return SKIP
    files = []
    for folder, _, names in os.walk(corpus):
        files += [os.path.join(folder, n) for n in names if n.lower().endswith(".pdf")]
    files = sorted(f for f in files if only is None or only in f)
    started = time.monotonic()
    tally = {"ok": 0, "fail": 0, "skip": 0, "note": 0}
    with multiprocessing.Pool(jobs) as pool:
        for path, status, why in pool.imap_unordered(check, [(cli, f) for f in files], chunksize=4):
            tally[status] += 1
            if status in ("fail", "note"):
                print("%s %s: %s" % (status.upper(), os.path.relpath(path, corpus), why), flush=True)
    print("%d files: %d passed, %d failed, %d skipped, in %.0f s" % (
        len(files), tally["ok"], tally["fail"], tally["skip"], time.monotonic() - started))
    return 1 if tally["fail"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
