// versiondialog.cpp - the version dialog.
#include "versiondialog.h"

#include "help.h"
#include "results.h"
#include "settings.h"

#include <platform/text.h>

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace boxview
{
namespace
{
// Text ids given to viewerText: the program name shown in selection mode and the version format.
constexpr uint32_t kProductNameString = 913;
constexpr uint32_t kVersionFormatString = 914;
// Upper bound of the product text in octets, applied before the line break is inserted.
constexpr size_t kProductTextMax = 256;

// The logo: a sheet of paper with text lines and a folded corner, drawn rather than loaded so
// that the program needs no image files.
QPixmap logo(qreal ratio)
{
    // The drawing uses 48 logical pixels. The pixmap holds 48 × ratio device pixels so it stays
    // sharp on dense screens, and setDevicePixelRatio makes it lay out at 48.
    constexpr int kSize = 48;
    QPixmap pixmap(QSize(kSize, kSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // Transparent, so the background shows outside the rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, kSize, kSize);
    fill.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    fill.setColorAt(1, QColor(0x14, 0x3d, 0x6b));
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, kSize, kSize), 8, 8);
    // A sheet whose top-right corner is cut from (28,8) to (36,16). The lighter triangle drawn
    // next fills that cut as the fold.
    const QPolygonF sheet{QPointF(14, 8), QPointF(28, 8), QPointF(36, 16), QPointF(36, 40), QPointF(14, 40)};
    p.setBrush(Qt::white);
    p.drawPolygon(sheet);
    p.setBrush(QColor(0xc8, 0xd8, 0xea));
    p.drawPolygon(QPolygonF{QPointF(28, 8), QPointF(36, 16), QPointF(28, 16)});
    p.setPen(QPen(QColor(0x2b, 0x6c, 0xb0), 2));
    // Three text lines, at y = 22, 28 and 34.
    for (int y = 22; y <= 34; y += 6)
        p.drawLine(QPointF(18, y), QPointF(32, y));
    return pixmap;
}
} // namespace

std::string versionProductText(const std::string& productName, int32_t breakAfter)
{
    std::string text = productName;
    // Cutting first means the break test below compares against the cut length.
    text.resize(pfFitOctets(text.c_str(), kProductTextMax)); // never inside a character
    // The break must fall strictly inside the text: for a 15-octet text, only 1 to 14 insert
    // anything.
    if (breakAfter >= 1 && static_cast<size_t>(breakAfter) < text.size()) {
        size_t at = static_cast<size_t>(breakAfter);
        // Octets of the form 10xxxxxx continue a UTF-8 character, so the index steps back to the
        // start of that character. If it reaches 0, no break is inserted.
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at; // never between the octets of one character
        if (at > 0)
            text.insert(at, 1, '\n');
    }
    // Trimming runs after the insertion, so blanks before the break stay. For example, "AB  " with
    // break 2 gives "AB\n  " and then "AB\n".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

std::string fillVersionFormat(std::string_view format, std::string_view first, std::string_view second)
{
    std::string out;
    // Counts the "%s" seen so far. The first takes `first`, the second takes `second`, and any
    // later one adds nothing.
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // A "%" in the last position fails this test and is copied as is.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                out += used == 0 ? first : used == 1 ? second : std::string_view();
                ++used;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        // A "%" followed by anything else is copied here, and its follower is copied on the next
        // pass.
        out += format[i];
    }
    return out;
}

VersionTexts viewerVersionTexts(const Settings& settings, int mode, const std::string& productName)
{
    VersionTexts texts;
    texts.caption = QString::fromStdString(viewerText(text::kAboutItem));
    // Drops the mnemonic markers and the trailing "..." of the menu item, so "&About..." becomes
    // "About".
    texts.caption.remove('&');
    if (texts.caption.endsWith(QStringLiteral("...")))
        texts.caption.chop(3);
    if (mode == kVersionFromSelection) {
        texts.product = viewerText(kProductNameString);
    } else {
        // An empty name skips the settings lookup and uses 0, which means no break.
        const int32_t breakAfter =
            productName.empty() ? 0 : settings.number(Key::ChangeLinePosOfProductName, productName);
        texts.product = versionProductText(productName, breakAfter);
    }
    // The format's first "%s" gets the version string and the second gets the era name from the
    // settings.
    texts.version = fillVersionFormat(viewerText(kVersionFormatString), settings.text(Key::VersionString),
                                      settings.text(Key::NameOfAnEra));
    texts.homepage = QString::fromStdString(settings.text(Key::HomepageUrl));
    return texts;
}

VersionDialog::VersionDialog(QWidget* owner, const Settings& settings, int mode,
                             const std::string& productName)
    : VersionDialog(owner, viewerVersionTexts(settings, mode, productName))
{
}

VersionDialog::VersionDialog(QWidget* owner, const VersionTexts& shown)
    : QDialog(owner), homepage_(shown.homepage)
{
    setWindowTitle(shown.caption);
    const std::string& product = shown.product;
    const std::string& version = shown.version;

    auto* logoLabel = new QLabel(this);
    // The object names carry the numbers by which the tests look up these widgets.
    logoLabel->setObjectName("id4865");
    logoLabel->setPixmap(logo(devicePixelRatioF()));
    logoLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* productLabel = new QLabel(QString::fromStdString(product), this);
    productLabel->setObjectName("id20496");
    // Plain text, so a product name containing "<" is never taken as rich text.
    productLabel->setTextFormat(Qt::PlainText);
    productLabel->setFont(QFont(QStringLiteral("Arial"), 18, QFont::Bold));

    auto* versionLabel = new QLabel(QString::fromStdString(version), this);
    versionLabel->setObjectName("id20497");
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal));

    auto* website = new QPushButton(QStringLiteral("&Website"), this);
    website->setObjectName("id4134");
    // Not an auto-default button, so Enter goes to OK, the dialog's default.
    website->setAutoDefault(false);
    // An empty homepage hides the button.
    website->setVisible(!homepage_.isEmpty());
    // fromUserInput also accepts an address without a scheme.
    connect(website, &QPushButton::clicked, this, [this] { openUrl(QUrl::fromUserInput(homepage_)); });

    auto* line = new QFrame(this);
    line->setObjectName("id5121");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(productLabel);
    texts->addWidget(versionLabel);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(logoLabel, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(website);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized. A two-line product text makes it
    // taller.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

// Builds the dialog on the stack and runs it modally. exec returns Accepted after OK.
int runVersionDialog(QWidget* owner, const Settings& settings, int mode, const std::string& productName)
{
    VersionDialog dialog(owner, settings, mode, productName);
    return dialog.exec();
}

} // namespace boxview
