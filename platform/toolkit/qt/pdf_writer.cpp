#include "platform/toolkit/qt/pdf_writer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextOption>

namespace platform {

namespace {

int g_nArgc = 3;
char g_szName[] = "sondrel";
char g_szPlatformOption[] = "-platform";
char g_szPlatform[] = "offscreen";
char* g_apszArgv[] = {g_szName, g_szPlatformOption, g_szPlatform, nullptr};

// Qt's warnings of a drawing made on no display (fonts, runtime folder)
// are none of the run's.
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Without XDG_RUNTIME_DIR Qt makes a runtime folder in the temporary one; a
// run without a window leaves none behind.
QStringList RuntimeFolders() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("runtime-*")}, QDir::Dirs | QDir::Hidden);
}

}  // namespace

bool WriteHtmlAsPdf(const std::string& strHtml, const std::string& strPath, std::string& strError) {
    // Made once and kept: Qt takes no second application object in a process.
    static QGuiApplication* s_pOwnApplication = nullptr;
    const QStringList vecRuntimeBefore = RuntimeFolders();
    const bool bOwn = s_pOwnApplication != nullptr || !QCoreApplication::instance();
    const QtMessageHandler pfnPrevious = bOwn ? qInstallMessageHandler(DropMessage) : nullptr;
    if (!QCoreApplication::instance()) {
        s_pOwnApplication = new QGuiApplication(g_nArgc, g_apszArgv);
    }
    const QString strFile = QString::fromStdString(strPath);
    bool bWritten = false;
    {
        QPdfWriter writer(strFile);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setCreator(QStringLiteral("sondrel"));
        QTextDocument document;
        // A long run of hex wraps wherever it must, so nothing is cut at the
        // page's edge.
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(option);
        // Laid out once, on the writer itself: a document without a page size
        // would be copied and laid out again for it.
        document.documentLayout()->setPaintDevice(&writer);
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.setHtml(QString::fromStdString(strHtml));
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        document.print(&writer);
    }
    // As private as the HTML beside it.
    QFile file(strFile);
    bWritten = file.size() > 0 && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!bWritten) {
        strError = "Qt made no PDF there";
    }
    if (bOwn) {
        qInstallMessageHandler(pfnPrevious);
        for (const QString& strFolder : RuntimeFolders()) {
            if (!vecRuntimeBefore.contains(strFolder)) {
                QDir(QDir::tempPath()).rmdir(strFolder);
            }
        }
    }
    return bWritten;
}

}  // namespace platform
