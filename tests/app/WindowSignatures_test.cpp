// Signed files in the window: who signed and when, under the encryption line; a changed
// file's signature reads as broken; unsigned files show no signature line.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "tests/app/AppTestSupport.h"
#include "tests/app/WindowFixtures.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/PdfSigning.h"

namespace pagelume::app {
namespace {

// `certified`: the signature certifies the document, allowing no changes.
Bytes SignedPdf(bool certified = false) {
  test::SignatureDict dict;
  dict.time = "D:20240229103000+01'00'";
  if (certified)
    dict.extra = "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 /V /1.2 >> >>]";
  return test::SignPdf(test::BuildPdf(
      {std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> ") +
           (certified ? "/Perms << /DocMDP 5 0 R >> " : "") + ">>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
       "<< /FT /Sig /T (Approval) /V 5 0 R /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>",
       test::SignatureDictionary(dict), "<< /Title (Contract) >>"},
      "/Root 1 0 R /Info 6 0 R"));
}

TEST(WindowSignatures, SignerAndTimeOrBroken) {
  test::WithApp app;
  QTemporaryDir dir;
  test::TestWindow window;
  window.show();
  const Bytes signedPdf = SignedPdf();
  Bytes changed = signedPdf;
  changed.replace(changed.find("612 792"), 7, "613 792");
  const struct {
    const char* name;
    Bytes file;
    const char* line;  // empty: no signature line
  } cases[] = {
      {"signed", signedPdf, "Signed by Pagelume Test Signer on 2024/02/29 10:30:00"},
      {"changed after signing", changed, "Signature broken"},
      {"unsigned", test::InfoPdf("/Title (Plain)"), ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(window.OpenFile(test::WriteFileIn(dir, QString::fromLatin1(c.name) + ".pdf", c.file))) << c.name;
    QLabel* line = window.SignaturesLabel();
    if (*c.line == '\0') {
      EXPECT_TRUE(line->isHidden()) << c.name;
      continue;
    }
    EXPECT_FALSE(line->isHidden()) << c.name;
    EXPECT_EQ(line->text(), QString::fromLatin1(c.line)) << c.name;
    // Where the line is shown, the limits of the check are a hover away.
    EXPECT_TRUE(line->toolTip().contains(QStringLiteral("Approval"))) << c.name;
    EXPECT_TRUE(line->toolTip().contains(QStringLiteral("no trust chain"))) << c.name;
  }
  window.hide();
}

// A signed file is saved by appending: the signed bytes stay as they were and the
// signature stays valid, which the save's message says. A certified file asks first, with
// what the certification allows (it used to be changed first and warned about after).
// A damaged signed file cannot be appended to: the window asks before writing it anew,
// and No keeps file and edits.
TEST(WindowSignatures, SavingKeepsTheSignaturesOrAsksFirst) {
  test::WithApp app;
  QTemporaryDir dir;
  test::TestWindow window;
  window.show();
  for (const bool certified : {false, true}) {
    SCOPED_TRACE(certified ? "certified" : "signed");
    const Bytes signedPdf = SignedPdf(certified);
    const QString file = test::WriteFileIn(dir, QStringLiteral("contract.pdf"), signedPdf);
    ASSERT_TRUE(window.OpenFile(file));
    const QString tip = window.SignaturesLabel()->toolTip();
    EXPECT_EQ(tip.contains(QStringLiteral("certifies the document, allowing no changes")), certified);
    window.TitleEdit()->selectAll();
    QTest::keyClicks(window.TitleEdit(), QStringLiteral("Renamed"));
    if (certified) {
      // Cancel: nothing is written, the edit stays.
      QString asked, why;
      test::ModalScript script;
      script.Message(QMessageBox::Cancel, &asked, &why);
      QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
      EXPECT_EQ(script.Pending(), 0);
      EXPECT_EQ(asked, QStringLiteral("\"contract.pdf\" is certified by its author, allowing no changes."));
      EXPECT_TRUE(why.contains(QStringLiteral("may report them as changes the certification does not allow")))
          << why.toStdString();
      EXPECT_EQ(test::ReadWholeFile(test::Local(file)), signedPdf);
      EXPECT_TRUE(window.isWindowModified());
    }
    QString said;
    test::ModalScript script;
    if (certified) script.Message(QMessageBox::Save);
    script.Message(QMessageBox::Ok, &said);
    QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("signatures stay valid"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("certified"))) << said.toStdString();
    const Bytes saved = test::ReadWholeFile(test::Local(file));
    EXPECT_EQ(saved.compare(0, signedPdf.size(), signedPdf), 0);
    EXPECT_EQ(window.TitleEdit()->text(), QStringLiteral("Renamed"));
    EXPECT_TRUE(window.SignaturesLabel()->text().startsWith(QStringLiteral("Signed by Pagelume Test Signer")))
        << window.SignaturesLabel()->text().toStdString();
  }

  const Bytes signedPdf = SignedPdf();
  Bytes damaged = signedPdf;
  damaged.insert(damaged.find('\n') + 1, "% a line the table does not know of\n");
  const QString broken = test::WriteFileIn(dir, QStringLiteral("damaged.pdf"), damaged);
  ASSERT_TRUE(window.OpenFile(broken));
  window.TitleEdit()->selectAll();
  QTest::keyClicks(window.TitleEdit(), QStringLiteral("Renamed"));
  {
    QString asked;
    test::ModalScript script;
    script.Message(QMessageBox::No, &asked).Message(QMessageBox::Close);
    QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_TRUE(asked.contains(QStringLiteral("will no longer verify"))) << asked.toStdString();
    EXPECT_EQ(test::ReadWholeFile(test::Local(broken)), damaged);
    EXPECT_TRUE(window.isWindowModified());
  }
  {
    test::ModalScript script;
    script.Message(QMessageBox::Yes).Message(QMessageBox::Ok);
    QTest::mouseClick(window.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_EQ(window.TitleEdit()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(window.SignaturesLabel()->text(), QStringLiteral("Signature broken"));
  }
  window.hide();
}

}  // namespace
}  // namespace pagelume::app
