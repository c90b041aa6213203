// boxtool: the command-line front end of the mailbox client library.  Lists scanners, mailboxes
// and documents, fetches documents into TIFF, JPEG or bitmap files, deletes documents and shows
// the local document store; `boxtool --help` is the manual.
#include "arguments.h"
#include "cancel.h"
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#ifndef BOXTOOL_VERSION
#define BOXTOOL_VERSION "12.0"
#endif

using namespace boxtool;

namespace
{

int usage(const std::string& error, bool json)
{
    std::fprintf(stderr, "boxtool: %s\nTry 'boxtool --help'.\n", error.c_str());
    if (json) {
        JsonWriter doc;
        doc.beginObject()
            .key("error")
            .beginObject()
            .key("message")
            .value(error)
            .endObject()
            .key("exit")
            .value(static_cast<int32_t>(Exit::usage))
            .endObject();
        std::printf("%s\n", doc.text().c_str());
    }
    return static_cast<int>(Exit::usage);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseArguments(args);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        bool json = false;
        for (const std::string& a : args)
            json = json || a == "--json";
        return usage(*error, json);
    }
    const Invocation& inv = std::get<Invocation>(parsed);
    if (inv.command == Command::help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (inv.command == Command::version) {
        std::printf("boxtool %s\n", BOXTOOL_VERSION);
        return 0;
    }
    // The protocol trace is read by the libraries when they first write: before they start.
    if (inv.trace)
        ::setenv("PW_TRACE", inv.trace->c_str(), 1);
    // Before the libraries start any thread, so that only the watcher takes the signals.
    startSignalWatcher();

    Report report;
    report.json = inv.json;
    report.doc.beginObject().key("command").value(inv.name);
    {
        Session session(inv, report);
        if (session.start()) {
            switch (inv.command) {
            case Command::devices:
                listDevices(session, inv, report);
                break;
            case Command::boxes:
                listBoxes(session, inv, report);
                break;
            case Command::docs:
                listDocs(session, inv, report);
                break;
            case Command::fetch:
                fetchDocs(session, inv, report);
                break;
            case Command::watch:
                watchMailbox(session, inv, report);
                break;
            case Command::remove:
                deleteDocs(session, inv, report);
                break;
            case Command::local:
                showLocal(session, inv, report);
                break;
            case Command::help:
            case Command::version:
                break;
            }
        }
    }
    // A watch stopped by a signal while it waited has done all it was asked.
    if (cancelRequested() && report.exit == Exit::ok && inv.command != Command::watch)
        report.exit = Exit::cancelled;
    if (report.json) {
        report.doc.key("errors").beginArray();
        for (const std::string& e : report.errors)
            report.doc.value(e);
        report.doc.endArray();
        report.doc.key("exit").value(static_cast<int32_t>(report.exit)).endObject();
        std::printf("%s\n", report.doc.text().c_str());
    }
    return static_cast<int>(report.exit);
}
