// pictures.cpp - saving window pictures and checking that texts fit.
#include "pictures.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace boxview::test
{
namespace
{
// The text as drawn: "&x" marks a mnemonic, "&&" is an ampersand.
QString withoutMnemonics(const QString& text)
{
    // Drops each '&' that has a character after it and keeps that character, so "&&" becomes "&"
    // and "A&b" becomes "Ab"; a trailing '&' is kept.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

int widestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    // Measures each line on its own and returns the widest, because a multi-line text needs only
    // its longest line to fit.
    for (const QString& line : withoutMnemonics(text).split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The room a button leaves for its text.
int buttonTextRoom(const QAbstractButton* button)
{
    const QStyle* style = button->style();
    // Starts from the full width and subtracts the indicator and its spacing for check and radio
    // buttons, or the margin and two frame widths for push buttons.
    int room = button->width();
    if (qobject_cast<const QCheckBox*>(button))
        room -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    else if (qobject_cast<const QRadioButton*>(button))
        room -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    else if (qobject_cast<const QPushButton*>(button)) // as QPushButton::sizeHint adds them
        room -= style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // An icon takes its width plus 4 pixels of gap from the room left for text.
    if (!button->icon().isNull())
        room -= button->iconSize().width() + 4;
    return room;
}

QString describe(const QWidget* widget, const QString& text)
{
    // Names the widget by its object name, or by its class name when that is empty, followed by
    // the quoted text.
    return QStringLiteral("%1 \"%2\"")
        .arg(widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName(), text);
}

void checkTexts(QWidget* top, const QString& name)
{
    for (QLabel* label : top->findChildren<QLabel*>()) {
        // Hidden, empty and rich-text labels are skipped, since plain font metrics do not measure
        // markup.
        if (!label->isVisibleTo(top) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // A wrapping label fails when its text needs more height at the current width than it
            // has, with one pixel of slack.
            const int needed = label->heightForWidth(room.width());
            EXPECT_LE(needed, room.height() + 1)
                << name.toStdString()
                << ": wrapped text cut: " << describe(label, label->text()).toStdString();
            continue;
        }
        // Without wrapping, the widest line must fit within the contents width minus the margin on
        // both sides.
        EXPECT_LE(widestLine(label->fontMetrics(), label->text()), room.width() - 2 * label->margin())
            << name.toStdString() << ": text cut: " << describe(label, label->text()).toStdString();
    }
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(top) || button->text().isEmpty())
            continue;
        EXPECT_LE(widestLine(button->fontMetrics(), button->text()), buttonTextRoom(button))
            << name.toStdString() << ": text cut: " << describe(button, button->text()).toStdString();
    }
    for (QGroupBox* group : top->findChildren<QGroupBox*>()) {
        if (!group->isVisibleTo(top) || group->title().isEmpty())
            continue;
        // A group title is measured against the whole width of its box.
        EXPECT_LE(widestLine(group->fontMetrics(), group->title()), group->width())
            << name.toStdString() << ": title cut: " << describe(group, group->title()).toStdString();
    }
}
} // namespace

void savePictureAndCheckTexts(QWidget* widget, const QString& name)
{
    ASSERT_NE(widget, nullptr);
    widget->show();
    // Waits up to ten seconds for the window to be exposed, then processes events so pending
    // layout settles before the grab and the checks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 10000)) << name.toStdString();
    QCoreApplication::processEvents();
    // The scale goes into the file name, so pictures taken at different scales do not overwrite
    // each other; with no QT_SCALE_FACTOR, "options" becomes "options-1x.png".
    QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    if (scale.isEmpty())
        scale = QStringLiteral("1");
    const QString folder = QStringLiteral(BOXVIEW_PICTURE_DIR);
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2-%3x.png").arg(folder, name, scale);
    EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
    // The texts are checked after saving, so the picture exists even when the check fails.
    checkTexts(widget, name);
}

} // namespace boxview::test
