// dialogfixture.h - what the dialog tests share: the sandbox's settings, a reporter that records
// its boxes, and direct writes of keys the viewer itself never writes.
#pragma once

#include "fixture.h"
#include "results.h"
#include "sandbox.h"

#include <platform/profile.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace boxview::test
{

// Writes a key of the settings table as a user or an installation would.
inline void writeKey(const Settings& settings, Key key, const std::string& value, const std::string& arg = {})
{
    const SettingRow& row = settingRow(key);
    std::string section = row.section;
    if (const size_t at = section.find("{}"); at != std::string::npos)
        section.replace(at, 2, arg);
    ASSERT_NE(pfWriteProfileString(settings.path(row.file).c_str(), section.c_str(), row.name, value.c_str()),
              0);
}

class DialogTest : public testing::Test
{
  protected:
    // The message of `code` as the reporter of that kind shows it.
    static std::string messageOf(uint32_t code, ReporterKind kind = ReporterKind::General)
    {
        return messageFor(code, kind).message;
    }
    // The boxes shown so far are exactly the messages of these codes.
    void expectShown(std::initializer_list<uint32_t> codes, ReporterKind kind = ReporterKind::General)
    {
        std::vector<std::string> expected;
        for (uint32_t c : codes)
            expected.push_back(messageOf(c, kind));
        std::vector<std::string> shown;
        for (const auto& s : sink.shown)
            shown.push_back(s.message);
        EXPECT_EQ(shown, expected);
        sink.shown.clear();
    }

    Settings settings = sandboxSettings();
    RecordingSink sink;
    ErrorReporter reporter{boundCommon(), settings, sink};
};

template <typename T> T* child(QWidget* parent, int id)
{
    T* found = parent->findChild<T*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(found, nullptr) << "no control id" << id;
    return found;
}

// Runs `drive` on the next modal dialog of type T once it is shown (for dialogs that a button
// opens with exec()).
template <typename T> void whenModalShown(std::function<void(T*)> drive)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        drive(dialog);
    });
    timer->start();
}

} // namespace boxview::test
