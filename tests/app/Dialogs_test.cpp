// The password prompt and the about box, driven through their own controls.
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/frm_About.h"
#include "app/frm_Password.h"
#include "tests/app/AppTestSupport.h"

namespace pagelume::app {
namespace {

using test::TestApp;

class DialogsTest : public ::testing::Test {
 protected:
  // Called before each test builds a widget; the returned value is discarded, so only the call's
  // side effect matters.
  void SetUp() override { TestApp(); }
};

// Runs the prompt modally; `act` works on it while it is open.
int RunPrompt(TfrmPassword& prompt, const std::function<void()>& act) {
  // The zero-delay timer fires only after exec() has started the dialog's own event loop, so `act`
  // runs while the prompt is modal; using the prompt as the context object drops the callback if
  // the prompt is gone.
  QTimer::singleShot(0, &prompt, [&] {
    // Waiting for activation makes the simulated keys and clicks in `act` reach the prompt rather
    // than whichever window was active before.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&prompt));
    act();
    // Rejecting here ends exec() whenever `act` left the prompt open, so the test returns
    // QDialog::Rejected instead of blocking.
    if (prompt.isVisible()) prompt.reject();  // never hang on a prompt left open
  });
  // The result is whatever closed the dialog: a button or key in `act`, or the fallback reject
  // above.
  return prompt.exec();
}

TEST_F(DialogsTest, PasswordPromptLooksAsDescribed) {
  TfrmPassword prompt;
  prompt.SetFileName(QStringLiteral("/tmp/report.pdf"));
  prompt.show();
  // Lets pending show, layout and focus events run before size and focus are checked.
  QApplication::processEvents();
  EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Pagelume"));
  EXPECT_EQ(prompt.size(), QSize(291, 160));
  EXPECT_TRUE(prompt.FileEdit()->isReadOnly());
  EXPECT_EQ(prompt.FileEdit()->text(), QStringLiteral("/tmp/report.pdf"));
  EXPECT_TRUE(prompt.OkButton()->isDefault());
  EXPECT_EQ(prompt.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_EQ(prompt.CancelButton()->text(), QStringLiteral("Cancel"));
  // The password field starts with focus, so typing goes there first.
  EXPECT_EQ(QApplication::focusWidget(), prompt.PasswordEdit());

  // Tab order: password, show box, OK, Cancel, then the file name.
  QWidget* expected[] = {prompt.ShowPasswordBox(), prompt.OkButton(), prompt.CancelButton(), prompt.FileEdit(),
                         prompt.PasswordEdit()};
  // Each Tab is sent to whatever has focus at that moment, so the loop walks the chain from the
  // password field; the last expected stop being the password field again shows that the chain
  // wraps.
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The class name in the failure message tells which stop went wrong.
    EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
  }
  EXPECT_TRUE(prompt.WrongPasswordLabel()->isHidden());

  // After a wrong password a line says so; the controls below it move down, none overlap.
  prompt.SetWrongPassword(true);
  EXPECT_FALSE(prompt.WrongPasswordLabel()->isHidden());
  EXPECT_TRUE(prompt.WrongPasswordLabel()->text().contains(QStringLiteral("Wrong password")));
  // Said in full, not cut at the label's edge.
  EXPECT_LE(prompt.WrongPasswordLabel()->fontMetrics().horizontalAdvance(prompt.WrongPasswordLabel()->text()),
            prompt.WrongPasswordLabel()->width());
  // The warning line adds 20 pixels: the height goes from 160 to 180 while the width stays 291.
  EXPECT_EQ(prompt.size(), QSize(291, 180));
  // geometry().bottom() is the label's last pixel row, so `>=` lets the box touch the label but
  // not cover it.
  EXPECT_GE(prompt.ShowPasswordBox()->y(), prompt.WrongPasswordLabel()->geometry().bottom());
  EXPECT_GE(prompt.OkButton()->y(), prompt.ShowPasswordBox()->geometry().bottom());
  // The OK button must still fit inside the taller dialog.
  EXPECT_LE(prompt.OkButton()->geometry().bottom(), prompt.height());
  prompt.SetWrongPassword(false);
  // Clearing the flag shrinks the dialog back, so the change can be undone.
  EXPECT_EQ(prompt.size(), QSize(291, 160));
  prompt.reject();
}

TEST_F(DialogsTest, PasswordIsMaskedUntilShown) {
  TfrmPassword prompt;
  prompt.show();
  // Accented and CJK characters check that non-Latin input passes through masking unchanged.
  test::TypeText(prompt.PasswordEdit(), QStringLiteral("sécret 密码"));
  EXPECT_EQ(prompt.PasswordEdit()->echoMode(), QLineEdit::Password);
  // In Password mode displayText() holds mask characters, so it differs from the real text.
  EXPECT_NE(prompt.PasswordEdit()->displayText(), prompt.PasswordEdit()->text());
  QTest::mouseClick(prompt.ShowPasswordBox(), Qt::LeftButton);
  EXPECT_EQ(prompt.PasswordEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(prompt.PasswordEdit()->displayText(), QStringLiteral("sécret 密码"));
  QTest::mouseClick(prompt.ShowPasswordBox(), Qt::LeftButton);
  EXPECT_EQ(prompt.PasswordEdit()->echoMode(), QLineEdit::Password);
  // Password() returns the typed text whatever the echo mode.
  EXPECT_EQ(prompt.Password(), QStringLiteral("sécret 密码"));
  prompt.reject();
}

TEST_F(DialogsTest, OkWithEmptyPasswordKeepsThePromptOpen) {
  TfrmPassword prompt;
  // The state is read inside the callback because it has to be taken while exec() is still
  // running.
  bool openAfterClick = false, openAfterEnter = false;
  QWidget* focusAfter = nullptr;
  const int result = RunPrompt(prompt, [&] {
    // With nothing typed, OK does not accept and close the prompt.
    QTest::mouseClick(prompt.OkButton(), Qt::LeftButton);
    openAfterClick = prompt.isVisible();
    // Return also leaves the prompt open and puts the focus back on the password field.
    QTest::keyClick(prompt.PasswordEdit(), Qt::Key_Return);
    openAfterEnter = prompt.isVisible();
    focusAfter = prompt.focusWidget();
    // Cancel closes the prompt itself, so the result does not depend on RunPrompt's fallback.
    QTest::mouseClick(prompt.CancelButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(openAfterClick);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(focusAfter, prompt.PasswordEdit());
  EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(DialogsTest, EnterWithAPasswordConfirms) {
  TfrmPassword prompt;
  const int result = RunPrompt(prompt, [&] {
    QTest::keyClicks(prompt.PasswordEdit(), QStringLiteral("owner"));
    QTest::keyClick(prompt.PasswordEdit(), Qt::Key_Return);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // The typed password can still be read after the dialog has closed.
  EXPECT_EQ(prompt.Password(), QStringLiteral("owner"));
}

TEST_F(DialogsTest, EscapeCancelsEvenWithAPassword) {
  TfrmPassword prompt;
  const int result = RunPrompt(prompt, [&] {
    QTest::keyClicks(prompt.PasswordEdit(), QStringLiteral("owner"));
    // Escape rejects even when a password has been typed.
    QTest::keyClick(prompt.PasswordEdit(), Qt::Key_Escape);
  });
  EXPECT_EQ(result, QDialog::Rejected);
}

// Catches the addresses the about box hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // The name must match the "Open" string given to setUrlHandler, because QDesktopServices calls
  // the slot by name with the QUrl.
  void Open(const QUrl& url) { urls << url; }

 public:
  // Holds the addresses in click order.
  QList<QUrl> urls;
};

TEST_F(DialogsTest, AboutBox) {
  UrlCatcher catcher;
  // With handlers for both schemes, the link clicks land here instead of starting a browser or
  // mail client.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");

  TfrmAbout about;
  about.show();
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(about.size(), QSize(236, 251));
  EXPECT_EQ(about.TitleLabel()->text(), QStringLiteral("Pagelume"));
  EXPECT_TRUE(about.TitleLabel()->font().bold());
  EXPECT_EQ(about.VersionLabel()->text(), QStringLiteral("Ver 4.20"));
  EXPECT_EQ(about.HomeLink()->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(about.HomeLink(), Qt::LeftButton);
  QTest::mouseClick(about.FeedbackLink(), Qt::LeftButton);
  // ASSERT ends the test before the indexing below if fewer than two addresses arrived.
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("https://pagelume.org/")));
  EXPECT_EQ(catcher.urls[1].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(catcher.urls[1].path(), QStringLiteral("support@pagelume.org"));
  // FullyDecoded turns the query's percent-encoded spaces into plain text before comparing.
  EXPECT_EQ(catcher.urls[1].query(QUrl::FullyDecoded), QStringLiteral("subject=Inquiry for Pagelume"));

  QTest::mouseClick(about.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.result(), QDialog::Accepted);
  // The handlers point at `catcher`, which is destroyed when this test ends, so they are removed
  // before that.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

}  // namespace
}  // namespace pagelume::app

#include "Dialogs_test.moc"
