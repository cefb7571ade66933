// The folder chooser in a real Qt dialog: it opens at the folder asked for,
// gives the folder the person accepts, and nothing when they cancel.
#include <QDir>
#include <QFileDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/toolkit/folder_chooser.h"
#include "qt_fixture.h"
#include "support/scoped_folder.h"

namespace qt_test {
namespace {

class FolderChooserTest : public QtTest {
protected:
    // Runs the step on the folder chooser shown next.
    void WhenChooser(std::function<void(QFileDialog&)> fnStep) {
        Poll([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
             [fnStep] { fnStep(*qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }, 0);
    }

    CScopedFolder m_folder{"chooser"};
};

TEST_F(FolderChooserTest, OpensWhereAskedAndGivesTheFolderAccepted) {
    std::filesystem::create_directories(m_folder / "packages/stalwart");
    QString strShownAt;
    QString strCaption;
    WhenChooser([this, &strShownAt, &strCaption](QFileDialog& dialog) {
        strShownAt = dialog.directory().absolutePath();
        strCaption = dialog.windowTitle();
        dialog.selectFile(QString::fromStdString(m_folder / "packages/stalwart"));
        static_cast<QDialog&>(dialog).accept();  // as its Choose button does
    });

    const std::optional<std::string> strChosen =
        platform::ChooseFolder("Choose the folder of the upgrade package", m_folder / "packages");

    EXPECT_EQ(strShownAt.toStdString(), m_folder / "packages");
    EXPECT_EQ(strCaption.toStdString(), "Choose the folder of the upgrade package");
    EXPECT_EQ(strChosen, m_folder / "packages/stalwart");
}

TEST_F(FolderChooserTest, ACancelChoosesNothing) {
    bool bShown = false;
    WhenChooser([&bShown](QFileDialog& dialog) {
        bShown = true;
        dialog.reject();
    });

    EXPECT_EQ(platform::ChooseFolder("Choose", m_folder.Path()), std::nullopt);
    EXPECT_TRUE(bShown);
}

}  // namespace
}  // namespace qt_test
