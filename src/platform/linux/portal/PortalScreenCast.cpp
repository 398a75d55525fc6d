#include "platform/linux/portal/PortalScreenCast.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QList>

#include <utility>

namespace vel {

namespace {

constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
// SelectSources: monitors only; a token kept until the presenter revokes it.
constexpr std::uint32_t monitorSource = 1;
constexpr std::uint32_t persistUntilRevoked = 2;
constexpr std::uint32_t cursorEmbedded = 2;
// Start's answer: 0 chosen, 1 the presenter cancelled, 2 anything else.
constexpr std::uint32_t answerCancelled = 1;
// How often a running stream is checked for having ended on its own.
constexpr double endCheckInterval = 0.5;

QString pathText(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The node of the first stream in Start's a(ua{sv}), or nullopt.
std::optional<std::uint32_t> firstNode(const QVariant& streams) {
    if (!streams.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = streams.value<QDBusArgument>();
    std::optional<std::uint32_t> node;
    argument.beginArray();
    while (!argument.atEnd()) {
        std::uint32_t id = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> id >> properties;
        argument.endStructure();
        if (!node) node = id;
    }
    argument.endArray();
    return node;
}

}  // namespace

PortalScreenCast::Use::~Use() {
    queue_.post([owner = owner_] {
        if (const auto cast = owner.lock()) cast->release();
    });
}

PortalScreenCast::PortalScreenCast(MainQueue& queue, QDBusConnection bus, std::shared_ptr<SecretStore> secrets, Log log)
    : queue_(queue),
      bus_(std::move(bus)),
      secrets_(std::move(secrets)),
      log_(std::move(log)),
      pending_(bus_, service, path, interface) {}

PortalScreenCast::~PortalScreenCast() {
    queue_.cancel(watch_);
    asking_.reset();
    closeSession();
}

bool PortalScreenCast::offered(QDBusConnection bus, int timeoutMs) {
    if (!bus.isConnected()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(interface), QStringLiteral("version")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::unique_ptr<PortalScreenCast::Use> PortalScreenCast::use() {
    ++users_;
    if (state_ != State::asking && state_ != State::running) begin();
    return std::unique_ptr<Use>(new Use(queue_, weak_from_this()));
}

void PortalScreenCast::ask() {
    if (state_ == State::running || state_ == State::asking) return;
    asking_ = use();
}

void PortalScreenCast::release() {
    if (users_ > 0) --users_;
    if (users_ > 0) return;
    closeSession();
    if (state_ == State::asking || state_ == State::running) setState(State::idle);
}

std::string PortalScreenCast::problem() const {
    switch (state_) {
        case State::refused:
            return std::string(refusedText);
        case State::failed:
            return std::string(failedText);
        default:
            return {};
    }
}

bool PortalScreenCast::chosen() const {
    if (state_ == State::running) return true;
    loadToken();
    return restoreToken_ && !restoreToken_->isEmpty();
}

std::uint64_t PortalScreenCast::listen(std::function<void()> changed) {
    listeners_[++nextListener_] = std::move(changed);
    return nextListener_;
}

void PortalScreenCast::unlisten(std::uint64_t id) {
    listeners_.erase(id);
}

void PortalScreenCast::setState(State state) {
    state_ = state;
    // A listener may unlisten itself or others while being told.
    const auto listeners = listeners_;
    for (const auto& [id, changed] : listeners) {
        if (listeners_.contains(id) && changed) changed();
    }
}

void PortalScreenCast::begin() {
    closeSession();
    loadToken();
    setState(State::asking);
    const QString token = QStringLiteral("vellora%1").arg(++tokens_);
    request(QStringLiteral("CreateSession"),
            {QVariantMap{{"handle_token", token}, {"session_handle_token", QStringLiteral("vellora%1").arg(tokens_)}}},
            [this](std::uint32_t code, const QVariantMap& results) {
                if (code != 0) {
                    finish(code == answerCancelled ? State::refused : State::failed,
                           "CreateSession answered " + std::to_string(code));
                    return;
                }
                session_ = pathText(results.value(QStringLiteral("session_handle")));
                if (session_.isEmpty()) {
                    finish(State::failed, "CreateSession gave no session");
                    return;
                }
                bus_.connect(service, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
                selectSources();
            });
}

void PortalScreenCast::selectSources() {
    QVariantMap options{{"handle_token", QStringLiteral("vellora%1").arg(++tokens_)},
                        {"types", QVariant::fromValue<std::uint32_t>(monitorSource)},
                        {"multiple", false},
                        {"persist_mode", QVariant::fromValue<std::uint32_t>(persistUntilRevoked)}};
    // The pointer drawn into the picture where the desktop offers it, as
    // devices expect to see where the presenter points.
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(interface), QStringLiteral("AvailableCursorModes")});
    const QDBusMessage modes = bus_.call(get, QDBus::Block, 2000);
    if (modes.type() == QDBusMessage::ReplyMessage && !modes.arguments().isEmpty()) {
        const std::uint32_t available = modes.arguments().first().value<QDBusVariant>().variant().toUInt();
        if (available & cursorEmbedded)
            options.insert("cursor_mode", QVariant::fromValue<std::uint32_t>(cursorEmbedded));
    }
    if (restoreToken_ && !restoreToken_->isEmpty()) options.insert("restore_token", *restoreToken_);
    request(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(session_)), options},
            [this](std::uint32_t code, const QVariantMap&) {
                if (code != 0) {
                    finish(code == answerCancelled ? State::refused : State::failed,
                           "SelectSources answered " + std::to_string(code));
                    return;
                }
                startSession();
            });
}

void PortalScreenCast::startSession() {
    request(QStringLiteral("Start"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QString(),
             QVariantMap{{"handle_token", QStringLiteral("vellora%1").arg(++tokens_)}}},
            [this](std::uint32_t code, const QVariantMap& results) {
                if (code != 0) {
                    finish(code == answerCancelled ? State::refused : State::failed,
                           "Start answered " + std::to_string(code));
                    return;
                }
                // A token is good for one start: the new one replaces it.
                if (results.contains(QStringLiteral("restore_token")))
                    keepToken(results.value(QStringLiteral("restore_token")).toString());
                const std::optional<std::uint32_t> node = firstNode(results.value(QStringLiteral("streams")));
                if (!node) {
                    finish(State::failed, "Start gave no stream");
                    return;
                }
                openRemote(*node);
            });
}

void PortalScreenCast::openRemote(std::uint32_t node) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap{}});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const std::uint64_t generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, node, generation](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (generation != generation_) return;
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            finish(State::failed, "OpenPipeWireRemote: " + reply.errorMessage().toStdString());
            return;
        }
        const QDBusUnixFileDescriptor descriptor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
        const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        if (fd < 0) {
            finish(State::failed, "OpenPipeWireRemote gave no socket");
            return;
        }
        std::string error;
        std::shared_ptr<PipeWireFrames> frames = PipeWireFrames::open(fd, node, error);
        if (!frames) {
            finish(State::failed, error);
            return;
        }
        frames_ = std::move(frames);
        queue_.cancel(watch_);
        watch_ = queue_.repeating(endCheckInterval, [this] {
            if (frames_ && frames_->ended())
                finish(State::failed, "the screen's PipeWire stream ended: " + frames_->endReason());
        });
        asking_.reset();
        setState(State::running);
    });
}

void PortalScreenCast::request(const QString& method, QList<QVariant> arguments, Answer answer) {
    QString token;
    for (const QVariant& argument : arguments) {
        if (argument.typeId() == QMetaType::QVariantMap && argument.toMap().contains(QStringLiteral("handle_token")))
            token = argument.toMap().value(QStringLiteral("handle_token")).toString();
    }
    pending_.call(method, arguments, token, std::move(answer), [this, method](const QString& error) {
        finish(State::failed, (method + ": " + error).toStdString());
    });
}

void PortalScreenCast::sessionClosed(const QDBusMessage& message) {
    if (message.path() != session_) return;
    finish(State::failed, "the desktop closed the screen's session");
}

void PortalScreenCast::loadToken() const {
    if (restoreToken_ || !secrets_) return;
    const SecretStore::ReadResult read = secrets_->read(tokenService, tokenAccount);
    restoreToken_ =
        read.status == SecretStore::ReadStatus::found
            ? QString::fromUtf8(reinterpret_cast<const char*>(read.bytes.data()), static_cast<int>(read.bytes.size()))
            : QString();
}

void PortalScreenCast::keepToken(const QString& token) {
    restoreToken_ = token;
    if (!secrets_) return;
    const QByteArray utf8 = token.toUtf8();
    const SecretStore::WriteResult written =
        token.isEmpty() ? secrets_->remove(tokenService, tokenAccount)
                        : secrets_->write(tokenService, tokenAccount, Bytes(utf8.begin(), utf8.end()));
    if (!written.ok() && log_) log_("the screen's restore token was not kept: " + written.error);
}

void PortalScreenCast::finish(State state, const std::string& why) {
    if (!why.empty() && log_) log_("screen sharing: " + why);
    closeSession();
    asking_.reset();
    setState(state);
}

void PortalScreenCast::closeSession() {
    ++generation_;
    queue_.cancel(watch_);
    watch_ = 0;
    frames_.reset();
    pending_.forget();
    if (!session_.isEmpty()) {
        bus_.disconnect(service, session_, sessionInterface, "Closed", this, SLOT(sessionClosed(QDBusMessage)));
        bus_.asyncCall(QDBusMessage::createMethodCall(service, session_, sessionInterface, QStringLiteral("Close")));
    }
    session_.clear();
}

}  // namespace vel
