#include "shell/RequestWindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "app/ConnectionsController.h"
#include "shell/KitWidgetLook.h"
#include "shell/RequestPrompt.h"

namespace vel {

// One device's window. Laid out once; the texts follow the prompt, so a
// device that comes back with a new secure session shows its new code. A
// dialog without modality: screen readers announce it as one, and Escape
// closes it without an answer, the device still waiting in the main window
// and the tray.
class RequestWindow final : public QDialog {
public:
    RequestWindow(std::weak_ptr<Hub> hub, const RequestPrompt& prompt) : hub_(std::move(hub)), id_(prompt.id) {
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(false);
        // Wide enough for the title bar to say who asks in full.
        setMinimumWidth(400);
        setObjectName(QStringLiteral("request"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);

        title_ = new QLabel(this);
        title_->setProperty("role", QStringLiteral("title"));
        channel_ = new QLabel(this);
        channel_->setProperty("role", QStringLiteral("muted"));
        codeLead_ = new QLabel(this);
        code_ = new QLabel(this);
        code_->setObjectName(QStringLiteral("code"));
        code_->setProperty("role", QStringLiteral("code"));
        code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        plainWarning_ = new QLabel(this);
        plainWarning_->setProperty("role", QStringLiteral("warning"));
        plainWarning_->setWordWrap(true);
        alwaysAllow_ = new QCheckBox(QString::fromUtf8(RequestPrompt::alwaysAllowTitle), this);
        alwaysAllow_->setObjectName(QStringLiteral("alwaysAllow"));
        QObject::connect(alwaysAllow_, &QCheckBox::toggled, this, [this](bool on) {
            if (auto hub = hub_.lock()) setAlwaysAllow(*hub, id_, on);
        });

        auto* answers = new QHBoxLayout;
        answers->setSpacing(12);
        auto* allow = new QPushButton(QString::fromUtf8(RequestPrompt::allowTitle), this);
        allow->setObjectName(QStringLiteral("allow"));
        allow->setProperty("primary", true);
        allow->setDefault(true);
        auto* deny = new QPushButton(QString::fromUtf8(RequestPrompt::denyTitle), this);
        deny->setObjectName(QStringLiteral("deny"));
        answers->addWidget(allow);
        answers->addWidget(deny);
        answers->addStretch(1);
        QObject::connect(allow, &QPushButton::clicked, this, [this] { answer(RequestAnswer::allow); });
        QObject::connect(deny, &QPushButton::clicked, this, [this] { answer(RequestAnswer::deny); });
        for (QWidget* control : std::initializer_list<QWidget*>{allow, deny, alwaysAllow_})
            control->installEventFilter(this);

        browserNote_ = new QLabel(this);
        browserNote_->setProperty("role", QStringLiteral("note"));

        for (QWidget* item : std::initializer_list<QWidget*>{title_, channel_, codeLead_, code_, plainWarning_})
            column->addWidget(item);
        // As wide as its words, so its focus ring surrounds the choice alone.
        column->addWidget(alwaysAllow_, 0, Qt::AlignLeft);
        column->addLayout(answers);
        column->addWidget(browserNote_);
        KitWidgetLook::apply(*this);
        fill(prompt);
    }

    void fill(const RequestPrompt& prompt) {
        setWindowTitle(QString::fromStdString(prompt.title));
        setAccessibleName(QString::fromStdString(prompt.title));
        title_->setText(QString::fromStdString(prompt.title));
        channel_->setText(QString::fromStdString(prompt.channel));
        codeLead_->setText(QString::fromStdString(prompt.codeLead));
        code_->setText(QString::fromStdString(prompt.code));
        code_->setAccessibleName(QString::fromStdString(prompt.codeAccessibleName));
        codeLead_->setVisible(!prompt.code.empty());
        code_->setVisible(!prompt.code.empty());
        plainWarning_->setText(QString::fromStdString(prompt.plainWarning));
        plainWarning_->setVisible(!prompt.plainWarning.empty());
        {
            // Showing the hub's choice is not the presenter changing it.
            const QSignalBlocker quiet(alwaysAllow_);
            alwaysAllow_->setChecked(prompt.alwaysAllow);
        }
        alwaysAllow_->setVisible(prompt.offersAlwaysAllow);
        browserNote_->setText(QString::fromStdString(prompt.browserNote));
        browserNote_->setVisible(!prompt.browserNote.empty());
    }

    // Another device's window above this one just went, and this one now
    // lies under the pointer: for a moment its controls take no press, so
    // the second click of a double click on the window that went answers
    // nothing here. Keys and assistive tools still act.
    void uncovered() { uncovered_.start(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        if (press && uncovered_.isValid() &&
            uncovered_.elapsed() < std::max(600, QApplication::doubleClickInterval() + 200))
            return true;
        return QDialog::eventFilter(watched, event);
    }

private:
    void answer(RequestAnswer choice) {
        if (auto hub = hub_.lock()) answerRequest(*hub, id_, choice);
        // Answered here or already elsewhere: either way nothing is left to ask.
        close();
    }

    std::weak_ptr<Hub> hub_;
    std::string id_;
    QLabel* title_ = nullptr;
    QLabel* channel_ = nullptr;
    QLabel* codeLead_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* plainWarning_ = nullptr;
    QCheckBox* alwaysAllow_ = nullptr;
    QLabel* browserNote_ = nullptr;
    QElapsedTimer uncovered_;
};

RequestWindows::RequestWindows(std::shared_ptr<Hub> hub) : hub_(hub) {
    // Subscribers hear the new list before the hub stores it, so the windows
    // follow the list they are given.
    waitingToken_ = hub->connectionsController().waitingPeople.subscribe(
        [this](const std::vector<ControllerParticipant>& waiting) { follow(waiting); });
}

RequestWindows::~RequestWindows() {
    if (auto hub = hub_.lock()) hub->connectionsController().waitingPeople.unsubscribe(waitingToken_);
    for (auto& [id, window] : windows_) delete window.data();
}

bool RequestWindows::open(const std::string& id) {
    const auto hub = hub_.lock();
    if (!hub) return false;
    const std::optional<RequestPrompt> prompt = RequestPrompt::forWaiting(*hub, id);
    if (!prompt) return false;
    QPointer<RequestWindow>& window = windows_[id];
    if (window) {
        window->fill(*prompt);
    } else {
        window = new RequestWindow(hub_, *prompt);
        // Opened from a tray in a panel: placed by us inside the work area,
        // never left to appear under the panel.
        KitWidgetLook::placeInWorkArea(*window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

QWidget* RequestWindows::window(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

std::size_t RequestWindows::openCount() const {
    return static_cast<std::size_t>(
        std::count_if(windows_.begin(), windows_.end(), [](const auto& entry) { return !entry.second.isNull(); }));
}

void RequestWindows::follow(const std::vector<ControllerParticipant>& waiting) {
    const auto hub = hub_.lock();
    bool closed = false;
    for (auto it = windows_.begin(); it != windows_.end();) {
        const auto person = std::find_if(waiting.begin(), waiting.end(),
                                         [&](const ControllerParticipant& p) { return p.id == it->first; });
        if (!it->second || !hub || person == waiting.end()) {
            // Answered, declined or gone quiet: nothing is left to answer.
            if (it->second) {
                it->second->close();
                closed = true;
            }
            it = windows_.erase(it);
            continue;
        }
        it->second->fill(RequestPrompt::of(*hub, *person));
        ++it;
    }
    // The windows open in one place, one over another: the one that went
    // leaves the next under the pointer.
    if (closed) {
        for (auto& [id, window] : windows_)
            if (window) window->uncovered();
    }
}

}  // namespace vel
