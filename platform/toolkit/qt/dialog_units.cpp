/*
 * Chooses a pixel-sized QFont for a template's face and point size, and converts dialog units to
 * pixels from a font's metrics. CDialogUnits measures its font once, in the constructor, and
 * afterwards works only from the two stored numbers, so another font needs another object.
 */
#include "platform/toolkit/qt/dialog_units.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace platform {

namespace {
struct FaceStandIn {
    const char* pszFace;
    const char* pszStandIn;
    QFont::StyleHint hint;
};

// Faces of the original platform and the free faces with their metrics.
constexpr FaceStandIn kStandIns[] = {
    {"Times New Roman", "Liberation Serif", QFont::Serif},
    {"MS Sans Serif", "Liberation Sans", QFont::SansSerif},
    {"Microsoft Sans Serif", "Liberation Sans", QFont::SansSerif},
    {"MS Shell Dlg", "Liberation Sans", QFont::SansSerif},
    {"MS Shell Dlg 2", "Liberation Sans", QFont::SansSerif},
    {"Arial", "Liberation Sans", QFont::SansSerif},
    {"Courier New", "Liberation Mono", QFont::Monospace},
};

int LogicalDpi() {
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    // Without a primary screen, or with a resolution that rounds to zero or less, 96 dots per inch
    // is assumed.
    const int nDpi = pScreen ? static_cast<int>(pScreen->logicalDotsPerInchY() + 0.5) : 96;
    return nDpi > 0 ? nDpi : 96;
}

// Rounds half away from zero, as the platform's point-to-pixel conversion.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    const long long nProduct = static_cast<long long>(nNumber) * nNumerator;
    const long long nHalf = nDenominator / 2;
    return static_cast<int>(nProduct >= 0 ? (nProduct + nHalf) / nDenominator : (nProduct - nHalf) / nDenominator);
}

// QFontInfo reports the family Qt really uses, whereas the QFont itself would only repeat the name
// asked for.
bool Resolves(const QFont& font, const QString& strFamily) {
    return QFontInfo(font).family().compare(strFamily, Qt::CaseInsensitive) == 0;
}
}  // namespace

DialogFont SystemDialogFont() { return {"MS Sans Serif", 8}; }

QFont DialogFontOf(const DialogFont& font) {
    const QString strFace = QString::fromStdString(font.strFace);
    QFont qfont(strFace);
    // 8 points at 96 dpi give (8 * 96 + 36) / 72 = 11 pixels. The lower bound of 1 is there
    // because Qt rejects a pixel size of zero or less.
    qfont.setPixelSize(std::max(1, MulDiv(font.nPointSize, LogicalDpi(), 72)));
    if (Resolves(qfont, strFace)) {
        return qfont;
    }
    for (const FaceStandIn& standIn : kStandIns) {
        if (strFace.compare(QLatin1String(standIn.pszFace), Qt::CaseInsensitive) != 0) {
            continue;
        }
        qfont.setStyleHint(standIn.hint);
        const QString strStandIn = QLatin1String(standIn.pszStandIn);
        if (QFontDatabase::families().contains(strStandIn, Qt::CaseInsensitive)) {
            qfont.setFamily(strStandIn);
        }
        break;
    }
    return qfont;
}

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The width of the letters as the platform measures a text: the sum of
    // each letter's advance in whole pixels. Labels were fitted to their
    // texts at that width.
    int nLetters = 0;
    for (char ch = 'A'; ch <= 'Z'; ++ch) {
        nLetters += metrics.horizontalAdvance(QChar(ch)) + metrics.horizontalAdvance(QChar(ch - 'A' + 'a'));
    }
    // Halves the sum per letter pair, rounding up: a sum of 310 gives 310 / 26 = 11, then (11 + 1)
    // / 2 = 6.
    m_nAverageWidth = (nLetters / 26 + 1) / 2;
    m_nHeight = metrics.ascent() + metrics.descent();
}

// Four horizontal units make one average width, and adding 2 rounds to the nearest pixel: at width
// 6, 7 units give (42 + 2) / 4 = 11.
int CDialogUnits::X(int nUnits) const { return (nUnits * m_nAverageWidth + 2) / 4; }

int CDialogUnits::Y(int nUnits) const { return (nUnits * m_nHeight + 4) / 8; }

QRect CDialogUnits::Map(const DialogRect& rect) const { return QRect(X(rect.x), Y(rect.y), X(rect.cx), Y(rect.cy)); }

}  // namespace platform
