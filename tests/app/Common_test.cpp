// Message boxes and the texts of the property display.
#include <QAbstractButton>
#include <QTest>

#include "app/untCommon.h"
#include "tests/app/AppTestSupport.h"

namespace pagelume::app {
namespace {

using test::ModalScript;
using test::TestApp;

// Each test needs the single QApplication before it builds message boxes. TestApp also sets the
// English default locale that the expected texts use.
class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
};

// Below 1024 the value is shown as whole bytes. The unit is chosen before rounding: 1048575 / 1024
// = 1023.999…, which stays in KB and shows as "1,024.00 KB". GB is the largest unit, so 5 x 2^40
// bytes shows as 5,120 GB.
TEST_F(CommonTest, FileSizeText) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {-5, "-5B"},
      {512, "512B"},
      {1023, "1023B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1048575, "1,024.00 KB"},  // rounds up, still in KB
      {1048576, "1.00 MB"},
      {3407872, "3.25 MB"},
      {1073741824, "1.00 GB"},
      {int64_t(5) << 40, "5,120.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Reasons from the system and the engine start in lower case; a message shows them as
// sentences, and a name that starts a reason stays as it is.
TEST_F(CommonTest, ReasonsAreShownAsSentences) {
  const struct {
    const char* reason;
    const char* shown;
  } cases[] = {
      {"there is not enough memory to write the document", "There is not enough memory to write the document."},
      {"'a.pdf' cannot be written (Permission denied)", "'a.pdf' cannot be written (Permission denied)."},
      {"  already a sentence.  ", "Already a sentence."},
      {"\"report.pdf\" was moved?", "\"report.pdf\" was moved?"},
      {"", ""},
  };
  // Surrounding spaces are trimmed, a lower-case first letter is raised, and a period is added
  // unless the text already ends in '.' or '?'. A text starting with a quote keeps its case. Empty
  // input stays empty.
  for (const auto& c : cases) EXPECT_EQ(Sentence(QString::fromUtf8(c.reason)), QString::fromUtf8(c.shown)) << c.reason;
  // A "[*]" of a file's name is shown, not taken for the modified marker's place.
  EXPECT_EQ(TitleText(QStringLiteral("über [*] draft.pdf")), QStringLiteral("über [*][*] draft.pdf"));
  EXPECT_EQ(TitleText(QStringLiteral("plain.pdf")), QStringLiteral("plain.pdf"));
}

// The English locale is restored before the checks run, so later tests still get the separators
// their expected texts assume.
TEST_F(CommonTest, FileSizeTextUsesTheUsersSeparators) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString small = FileSizeText(1536);
  const QString large = FileSizeText(1048575);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(small, QStringLiteral("1,50 KB"));
  EXPECT_EQ(large, QStringLiteral("1.024,00 KB"));
}

// The "D:" prefix is optional and any time-zone suffix is dropped. Text that is not a date comes
// back unchanged.
TEST_F(CommonTest, DateDisplayText) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"D:20230115143000", "2023/01/15 14:30:00"},
      {"D:20230115143000+01'00'", "2023/01/15 14:30:00"},
      {"D:20240302091500Z", "2024/03/02 09:15:00"},
      // Written without the prefix: every digit is kept.
      {"20230115143000", "2023/01/15 14:30:00"},
      {"20230115143000-05'00'", "2023/01/15 14:30:00"},
      {"", ""},
      // Fields a short date leaves out show their earliest value.
      {"D:2023", "2023/01/01 00:00:00"},
      {"D:20230115", "2023/01/15 00:00:00"},
      {"Jan 2023", "Jan 2023"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateDisplayText(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown)) << c.stored;
}

// An empty or "0" first value means not encrypted, whatever the kind. With "1", only kinds 7, 8,
// 12, 13 and 15 have names; every other kind shows "n/a".
TEST_F(CommonTest, EncryptionText) {
  const struct {
    const char* encrypted;
    const char* kind;
    const char* text;
  } cases[] = {
      {"0", "11", "Not encrypted"},
      {"", "", "Not encrypted"},
      {"1", "7", "40-bit RC4 (Acrobat 3.x, 4.x)"},
      {"1", "8", "128-bit RC4 (Acrobat 5.x)"},
      {"1", "12", "128-bit AES (Acrobat 7)"},
      {"1", "13", "256-bit AES (Acrobat 9)"},
      {"1", "15", "256-bit AES (Acrobat X)"},
      {"1", "14", "n/a"},  // RC4 of an unusual key length
      {"1", "9", "n/a"},
      {"1", "", "n/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncryptionText(QString::fromLatin1(c.encrypted), QString::fromLatin1(c.kind)),
              QString::fromLatin1(c.text))
        << c.encrypted << "/" << c.kind;
}

// 842.5 is 0.61 pt away from A4's 841.89, beyond the half point allowed, so no name is shown.
// Swapped sides match a sheet as landscape.
TEST_F(CommonTest, PaperSizeText) {
  // Points, and the sheet's name within half a point either way round.
  const struct {
    double width, height;
    const char* text;
  } cases[] = {
      {612, 792, "612.00 x 792.00 pt (Letter)"},
      {595.276, 841.89, "595.28 x 841.89 pt (A4)"},
      {595, 842, "595.00 x 842.00 pt (A4)"},
      {842.3, 595.1, "842.30 x 595.10 pt (A4, landscape)"},
      {595.28, 842.5, "595.28 x 842.50 pt"},  // more than half a point off
      {612, 1008, "612.00 x 1008.00 pt (Legal)"},
      {841.89, 1190.55, "841.89 x 1190.55 pt (A3)"},
      {0, 0, "0.00 x 0.00 pt"},
      // No thousands separator.
      {14400, 1e4 / 3, "14400.00 x 3333.33 pt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaperSizeText(c.width, c.height), QString::fromLatin1(c.text)) << c.width << " x " << c.height;
}

// One script answers all three boxes, using its handlers in order. Return presses the default
// button, which must be No; Escape must also give false.
TEST_F(CommonTest, ConfirmBoxDefaultsToNo) {
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  ModalScript script;
  script.Then([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    icon = box->icon();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_FALSE(ConfirmBox(QStringLiteral("Really?"), QStringLiteral("Caption")));
  EXPECT_EQ(caption, QStringLiteral("Caption"));
  EXPECT_EQ(icon, QMessageBox::Information);

  script.Message(QMessageBox::Yes);
  EXPECT_TRUE(ConfirmBox(QStringLiteral("Really?"), QStringLiteral("Caption")));
  script.Then([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(ConfirmBox(QStringLiteral("Really?"), QStringLiteral("Caption")));
  EXPECT_TRUE(script.Unexpected().isEmpty());
}

// Each case gets its own script. The handler presses Cancel on question boxes and Ok elsewhere,
// and the return value must be that button. An unknown type such as 7 gets no icon and just Ok.
TEST_F(CommonTest, MessageBoxOfTypeIconsAndButtons) {
  const struct {
    int type;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  } cases[] = {
      {mtWarning, QMessageBox::Warning, QMessageBox::Ok},
      {mtError, QMessageBox::Critical, QMessageBox::Ok},
      {mtInformation, QMessageBox::Information, QMessageBox::Ok},
      {mtQuestion, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel},
      {7, QMessageBox::NoIcon, QMessageBox::Ok},
  };
  for (const auto& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString caption, text;
    ModalScript script;
    script.Then([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      buttons = box->standardButtons();
      caption = box->windowTitle();
      text = box->text();
      box->button(c.type == mtQuestion ? QMessageBox::Cancel : QMessageBox::Ok)->click();
    });
    const auto pressed = MessageBoxOfType(QStringLiteral("Something happened."), c.type);
    EXPECT_EQ(icon, c.icon) << c.type;
    EXPECT_EQ(buttons, c.buttons) << c.type;
    EXPECT_EQ(caption, QStringLiteral("Pagelume"));
    EXPECT_EQ(text, QStringLiteral("Something happened."));
    EXPECT_EQ(pressed, c.type == mtQuestion ? QMessageBox::Cancel : QMessageBox::Ok) << c.type;
  }
}

}  // namespace
}  // namespace pagelume::app
