// progress.cpp - the import's progress window and the cancel confirmation.
#include "progress.h"

#include "access.h"
#include "results.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

namespace boxview
{

namespace
{

// The one progress window of the process and the cancel flag the import loop reads.
QPointer<ProgressWindow> gProgress;
bool gCancelled = false;

constexpr const char* kConfirmCaption = "Abbruch des Dateiimports";
constexpr const char* kConfirmText =
    "Wird der Dateiimport abgebrochen, werden auf \ndem Scanner gespeicherte "
    "Dateien u. U. gelöscht. \nTrotzdem abbrechen?";

} // namespace

CancelConfirmation::CancelConfirmation(QWidget* parent) : QDialog(parent)
{
    setObjectName(kConfirmName);
    setWindowTitle(QString::fromUtf8(kConfirmCaption));
    auto* text = new QLabel(QString::fromUtf8(kConfirmText), this);
    // The lines end in blanks that the label's own size hint leaves out: make room for them too.
    int widest = 0;
    for (const QString& line : text->text().split(QLatin1Char('\n')))
        widest = std::max(widest, text->fontMetrics().horizontalAdvance(line));
    text->setMinimumWidth(widest + 2 * text->margin());
    auto* yes = new QPushButton(QStringLiteral("Ja"), this);
    yes->setObjectName(kConfirmYesName);
    auto* no = new QPushButton(QStringLiteral("Nein"), this);
    no->setObjectName(kConfirmNoName);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, [this] { finish(0); });
    connect(no, &QPushButton::clicked, this, [this] { finish(1); });
}

void CancelConfirmation::finish(int result)
{
    if (ending_)
        return;
    ending_ = true;
    done(result);
}

ProgressWindow::ProgressWindow(QWidget* owner, MailboxAccess& access, const std::string& title)
    : QDialog(owner), access_(access)
{
    setObjectName(kProgressName);
    setModal(false);
    setWindowTitle(QString::fromStdString(title));
    auto* text = new QLabel(QStringLiteral("Importieren..."), this);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel_->setObjectName(kProgressCancelName);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::askToCancel);
}

void ProgressWindow::askToCancel()
{
    if (ending_ || confirmation_ != nullptr)
        return;
    cancel_->setEnabled(false);
    confirmation_ = new CancelConfirmation(this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QDialog::finished, this, &ProgressWindow::confirmationAnswered);
    // Modal over the progress window only: the import's own wait keeps running underneath.
    confirmation_->open();
}

void ProgressWindow::confirmationAnswered(int result)
{
    confirmation_ = nullptr;
    if (result == 0) {
        gCancelled = true;
        end();
        // Called from inside the driver's wait: the retrieval running underneath ends as cancelled.
        access_.cancel();
        return;
    }
    if (ending_)
        return;
    cancel_->setEnabled(true);
    cancel_->setFocus();
}

void ProgressWindow::end()
{
    if (ending_)
        return;
    ending_ = true;
    if (confirmation_ != nullptr)
        confirmation_->finish(1);
    done(0);
}

uint32_t startProgress(QWidget* owner, MailboxAccess& access, const std::string& title, bool keepCancel)
{
    if (gProgress != nullptr)
        return code::kOther;
    if (!keepCancel)
        gCancelled = false;
    ProgressWindow* window = new (std::nothrow) ProgressWindow(owner, access, title);
    if (window == nullptr)
        return code::kNoMemory;
    gProgress = window;
    window->show();
    // Let the window appear before the import blocks in its first library call.
    QCoreApplication::processEvents();
    return code::kSuccess;
}

void closeProgress()
{
    if (gProgress == nullptr)
        return;
    ProgressWindow* window = gProgress;
    gProgress = nullptr;
    window->end();
    delete window;
}

bool progressCancelled()
{
    return gCancelled;
}

ProgressWindow* progressWindow()
{
    return gProgress;
}

} // namespace boxview
