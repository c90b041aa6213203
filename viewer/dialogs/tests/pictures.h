// pictures.h - pictures of windows for review, and the check that none of their texts is cut.
#pragma once

#include <QString>

class QWidget;

namespace boxview::test
{

// Shows the widget, saves it as "<name>-<scale>x.png" in the build's picture folder (the scale
// comes from QT_SCALE_FACTOR) and fails the running test for every label, button or group title
// whose text (each line, without mnemonic marks) is wider than the room its widget gives it.
void savePictureAndCheckTexts(QWidget* widget, const QString& name);

} // namespace boxview::test
