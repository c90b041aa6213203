// reporter.h - the error reporter every window calls: turns a viewer result code into a message
// box, or, while the document list refreshes itself unattended, into a self-closing error box
// and a line of the error log "QvnErr12.log".
#pragma once

#include "results.h"

#include <cstdint>
#include <string>
#include <string_view>

class QObject;

namespace boxview
{

struct CommonApi;
class Settings;

// The window that owns a box; null for none (start-up errors).  The windows are Qt widgets.
using Owner = QObject*;

// Shows boxes.  The windows implement it with message boxes; tests record the calls.
class MessageSink
{
  public:
    virtual ~MessageSink() = default;
    // A standard message box with an OK button only; returns when the user has closed it.
    virtual void showMessage(Owner owner, const std::string& message, const std::string& caption) = 0;
    // The error box of unattended mode: grows to fit the message and closes on OK or by itself
    // after kErrorBoxTimeoutMs, whichever comes first; returns when it has closed.
    virtual void showErrorBox(Owner owner, const std::string& message, const std::string& caption) = 0;
};

inline constexpr int kErrorBoxTimeoutMs = 10000;
inline constexpr const char* kErrorLogName = "QvnErr12.log";

// The reporter with its unattended context.  One per process, used on the user-interface thread.
class ErrorReporter
{
  public:
    ErrorReporter(const CommonApi& common, const Settings& settings, MessageSink& sink)
        : common_(common), settings_(settings), sink_(sink)
    {
    }

    // Shows what the code means.  1 for 0 and 1 (nothing shown), 0 otherwise.
    int report(Owner owner, uint32_t code, ReporterKind kind = ReporterKind::General);

    void setUnattended(bool on) { unattended_ = on; }
    void setUnattendedProductName(std::string_view name);
    void setUnattendedBoxNumber(long box) { box_ = box; }
    void setUnattendedDocumentNumber(long document) { document_ = document; }

    // Appends one line to the error log without showing anything.
    void logOnly(std::string_view productName, long box, long document, uint32_t code);

    bool unattended() const { return unattended_; }
    const std::string& lastMessage() const { return lastMessage_; }
    const std::string& lastCaption() const { return lastCaption_; }
    // The error log's full path; empty when the per-user data folder is unknown.
    std::string logPath() const;

  private:
    std::string logLine(std::string_view product, long box, long document, uint32_t code,
                        const std::string& message) const;
    void append(const std::string& line) const;

    const CommonApi& common_;
    const Settings& settings_;
    MessageSink& sink_;
    bool unattended_ = false;
    std::string product_;
    long box_ = 0;
    long document_ = 0;
    std::string lastMessage_;
    std::string lastCaption_;
};

} // namespace boxview
