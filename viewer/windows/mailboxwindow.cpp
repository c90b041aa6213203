// mailboxwindow.cpp - the mailbox open window.
#include "mailboxwindow.h"

#include "results.h"
#include "savedmailbox.h"
#include "settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace boxview
{

namespace
{
// Password field accepts at most this many characters.
constexpr int kPasswordMax = 20;
// Mailbox numbers have 1 to 3 digits, so 0 to 999.
constexpr int kBoxDigitsMax = 3;
} // namespace

MailboxOpenWindow::MailboxOpenWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                                     const DeviceEntry& device, QWidget* parent)
    : SequenceWindow(context, services, rect, 1, help_context::kMailboxOpen, &device, parent), device_(device)
{
    setObjectName(QStringLiteral("id28929"));
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("id%1").arg(id));
        return l;
    };
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("id12289"));
    // The name field only shows the scanner's display name and is never editable.
    name_->setEnabled(false);
    number_ = new QLineEdit(this);
    number_->setObjectName(QStringLiteral("id12290"));
    passwordField_ = new QLineEdit(this);
    passwordField_->setObjectName(QStringLiteral("id12291"));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setMaxLength(kPasswordMax);
    // Open and the password field start disabled; the final setControlsEnabled(true) enables them
    // once a number is typed.
    passwordField_->setEnabled(false);
    save_ = new QCheckBox(QStringLiteral("Kennwort speichern"), this);
    save_->setObjectName(QStringLiteral("id16385"));
    open_ = makeButton(4100, QStringLiteral("Mailbox öffnen"));
    open_->setEnabled(false);
    change_ = makeButton(4101, QStringLiteral("Scanner wechseln"));
    change_->setEnabled(false);
    cancel_ = makeButton(4097, QStringLiteral("Abbrechen"));
    help_ = makeButton(4104, QStringLiteral("Hilfe"));

    auto* grid = new QGridLayout;
    grid->addWidget(label(20481, QStringLiteral("Name")), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(label(20482, QStringLiteral("Mailbox-Nr.")), 1, 0);
    grid->addWidget(number_, 1, 1);
    grid->addWidget(label(20483, QStringLiteral("Kennwort")), 2, 0);
    grid->addWidget(passwordField_, 2, 1);
    grid->addWidget(save_, 3, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {open_, change_, cancel_, help_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(grid, 1);
    top->addLayout(buttons);
    name_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('w')) * 24);

    connect(number_, &QLineEdit::textChanged, this, [this] { applyNumberRule(); });
    connect(open_, &QPushButton::clicked, this, [this] { openMailbox(); });
    connect(change_, &QPushButton::clicked, this, [this] { done(window_result::kChangeScanner); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(window_result::kCancel); });
    connect(help_, &QPushButton::clicked, this, [this] { showHelp(); });

    // "Kennwort speichern" starts as the companion program or the saved mailbox says.
    bool saveChecked = false;
    // With a collaborating program its record decides; otherwise any saved value other than the
    // text 0 starts the box checked.
    if (context_.collaborating())
        saveChecked = context_.collaboration->record()->bSaveBoxPasswd != 0;
    else
        saveChecked = context_.settings.text(Key::SaveCheckSum) != "0";
    save_->setChecked(saveChecked);
    name_->setText(QString::fromStdString(device_.displayName));
    setControlsEnabled(true);
}

void MailboxOpenWindow::firstShown()
{
    // The size after the first layout becomes the window's fixed size.
    setFixedSize(size());
    number_->setFocus();
}

void MailboxOpenWindow::setControlsEnabled(bool on)
{
    setAboutEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{change_, number_, save_, cancel_, help_})
        w->setEnabled(on);
    // Enabling re-applies the number rule instead of simply enabling Open and the password field.
    if (on) {
        applyNumberRule();
    } else {
        open_->setEnabled(false);
        passwordField_->setEnabled(false);
    }
}

// Open and the password field are usable only while the number field is not empty; then Open
// becomes the default button.
void MailboxOpenWindow::applyNumberRule()
{
    const bool any = !number_->text().isEmpty();
    open_->setEnabled(any);
    passwordField_->setEnabled(any);
    if (any)
        makeDefault(open_);
}

void MailboxOpenWindow::openMailbox()
{
    setControlsEnabled(false);
    const QString text = number_->text();
    // An empty text fails here, so the check below rejects it even though Open is disabled for it.
    bool digitsOnly = !text.isEmpty();
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    // E.g. "12a" and "1234" are both rejected as invalid mailboxes, and the window stays open with
    // focus on the number.
    if (text.size() > kBoxDigitsMax || !digitsOnly) {
        context_.reporter.report(this, code::kInvalidMailbox);
        setControlsEnabled(true);
        number_->setFocus();
        return;
    }
    // Leading zeros are dropped: "007" opens box 7.
    box_ = text.toInt();
    password_ = passwordField_->text().toStdString();
    // Cleared so documents_ holds only the result of this fetch.
    documents_.clear();
    const uint32_t rc = context_.access.fetchDocuments(device_, box_, password_, documents_);
    // Every result is passed to the reporter, success included, before it is checked here.
    context_.reporter.report(this, rc);
    if (rc == code::kWrongPassword) {
        // The third wrong password counted by this window ends it with kCancel; before that the
        // password is cleared for a new try.
        if (++wrongPasswords_ >= kMaxWrongPasswords) {
            done(window_result::kCancel);
            return;
        }
        setControlsEnabled(true);
        passwordField_->clear();
        passwordField_->setFocus();
        return;
    }
    if (rc != code::kSuccess) {
        setControlsEnabled(true);
        number_->setFocus();
        return;
    }
    // The password is saved or forgotten only after the mailbox opened.
    saveOrForget();
    done(window_result::kMailboxOpened);
}

void MailboxOpenWindow::saveOrForget()
{
    const bool save = save_->isChecked();
    // The companion program is told the choice whether it is save or forget.
    if (context_.collaborating())
        context_.collaboration->setSavePassword(save);
    // The saved number is the field's text as typed, not the parsed box_.
    if (save)
        saveMailbox(context_.settings, device_.id, number_->text().toStdString(), password_,
                    name_->text().toStdString());
    else
        forgetMailbox(context_.settings);
}

void MailboxOpenWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter in the number or password field is consumed here, opening the mailbox only when Open
    // is enabled; other keys and Enter elsewhere go to the base class.
    if (enter && (number_->hasFocus() || passwordField_->hasFocus())) {
        if (!number_->text().isEmpty() && open_->isEnabled())
            openMailbox();
        return;
    }
    SequenceWindow::keyPressEvent(event);
}

} // namespace boxview
