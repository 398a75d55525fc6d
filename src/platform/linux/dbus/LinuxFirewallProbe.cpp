#include "platform/linux/dbus/LinuxFirewallProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/linux/dbus/DBusVariants.h"

namespace vel {

namespace {

// A configuration file of ours to read is small; anything larger is not one.
constexpr std::uintmax_t fileLimit = 1 << 20;

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > fileLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    return text.str();
}

std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "49217", "49000:50000" (ufw) or "49000-50000" (firewalld), or a comma list of
// those (ufw): whether `port` is among them.
bool portListCovers(std::string_view list, char rangeMark, std::uint16_t port) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t mark = item.find(rangeMark);
        const auto low = number(item.substr(0, mark));
        const auto high = mark == std::string_view::npos ? low : number(item.substr(mark + 1));
        if (low && high && *low <= port && port <= *high) return true;
    }
    return false;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

// The value of `key` in a shell-style file of KEY=value lines, quotes taken off.
std::optional<std::string> shellValue(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        std::string_view value = line.substr(key.size() + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t'))
            value.remove_suffix(1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = std::string(value);
    }
    return found;
}

// One D-Bus connection for the length of one probe.
class ProbeBus {
public:
    explicit ProbeBus(const QString& address, int timeoutMs)
        : name_(QStringLiteral("vellora-firewall-%1").arg(++serial())),
          bus_(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_)
                                 : QDBusConnection::connectToBus(address, name_)),
          timeoutMs_(timeoutMs) {}
    ~ProbeBus() { QDBusConnection::disconnectFromBus(name_); }
    ProbeBus(const ProbeBus&) = delete;
    ProbeBus& operator=(const ProbeBus&) = delete;

    bool connected() const { return bus_.isConnected(); }

    std::optional<QVariant> call(const QString& service, const QString& path, const QString& interface,
                                 const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus_.call(message, QDBus::Block, timeoutMs_);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().constFirst();
    }

private:
    static std::atomic<int>& serial() {
        static std::atomic<int> n{0};
        return n;
    }
    QString name_;
    QDBusConnection bus_;
    int timeoutMs_;
};

// firewalld's settings dictionaries (a{sv}) arrive as marshalled arguments.
QVariantMap settingsMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap out;
        value.value<QDBusArgument>() >> out;
        return out;
    }
    return value.toMap();
}

// a(ss): the (port, protocol) pairs of a zone or service.
std::vector<std::pair<QString, QString>> portPairs(const QVariant& value) {
    std::vector<std::pair<QString, QString>> out;
    const QVariant inner = dbus::unwrapped(value);
    if (!inner.canConvert<QDBusArgument>()) return out;
    const QDBusArgument argument = inner.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString port, protocol;
        argument.beginStructure();
        argument >> port >> protocol;
        argument.endStructure();
        out.emplace_back(port, protocol);
    }
    argument.endArray();
    return out;
}

QStringList stringList(const QVariant& value) {
    const QVariant inner = dbus::unwrapped(value);
    if (inner.canConvert<QDBusArgument>()) {
        QStringList out;
        inner.value<QDBusArgument>() >> out;
        return out;
    }
    return inner.toStringList();
}

bool pairsCover(const std::vector<std::pair<QString, QString>>& pairs, std::uint16_t port) {
    for (const auto& [entry, protocol] : pairs)
        if (LinuxFirewallProbe::firewalldPortCovers(entry.toStdString(), protocol.toStdString(), port)) return true;
    return false;
}

// A rich rule that accepts TCP on the port (from any source or some: the
// presenter's own network may be the source named).
bool richRuleOpens(const QString& rule, std::uint16_t port) {
    const QString portText = QStringLiteral("port=\"%1\"").arg(port);
    return rule.contains(portText) && rule.contains(QLatin1String("protocol=\"tcp\"")) &&
           rule.trimmed().endsWith(QLatin1String("accept"));
}

}  // namespace

LinuxFirewallProbe::LinuxFirewallProbe(Options options) : options_(std::move(options)) {}

bool LinuxFirewallProbe::firewalldPortCovers(std::string_view entry, std::string_view protocol, std::uint16_t port) {
    return protocol == "tcp" && portListCovers(entry, '-', port);
}

std::optional<bool> LinuxFirewallProbe::ufwRulesAllow(std::string_view rules, std::uint16_t port) {
    // ufw keeps each rule as a comment line before its iptables lines:
    // "### tuple ### allow tcp 49217 0.0.0.0/0 any 0.0.0.0/0 in", that is
    // action, protocol, destination port, destination, source port, source,
    // direction. Rules apply in order; the first that matches decides.
    while (!rules.empty()) {
        const std::size_t end = rules.find('\n');
        const std::string_view line = rules.substr(0, end);
        rules = end == std::string_view::npos ? std::string_view() : rules.substr(end + 1);
        const std::vector<std::string_view> w = words(line);
        if (w.size() < 9 || w[0] != "###" || w[1] != "tuple" || w[2] != "###") continue;
        const std::string_view action = w[3], protocol = w[4], destinationPort = w[5], direction = w.back();
        if (direction != "in") continue;
        if (protocol != "tcp" && protocol != "any") continue;
        if (destinationPort != "any" && !portListCovers(destinationPort, ':', port)) continue;
        if (action.starts_with("allow") || action.starts_with("limit")) return true;
        if (action.starts_with("deny") || action.starts_with("reject")) return false;
    }
    return std::nullopt;
}

std::optional<FirewallFindings> LinuxFirewallProbe::askFirewalld() const {
    ProbeBus bus(options_.busAddress, options_.callTimeoutMs);
    if (!bus.connected()) return std::nullopt;
    const auto owned = bus.call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"),
                                {QString::fromLatin1(service)});
    if (!owned || !owned->toBool()) return std::nullopt;
    const QString name = QString::fromLatin1(service), at = QString::fromLatin1(path);
    const QString main = QString::fromLatin1(interface), zones = QString::fromLatin1(zoneInterface);

    FirewallFindings found;
    found.firewall = FirewallFindings::Firewall::firewalld;
    found.port = options_.port;
    const auto panic = bus.call(name, at, main, QStringLiteral("queryPanicMode"));
    if (!panic) return std::nullopt;
    if (panic->toBool()) {
        found.blocksEverything = true;
        return found;
    }

    QString zone;
    const std::string device = options_.defaultInterface ? options_.defaultInterface() : std::string();
    if (!device.empty()) {
        if (const auto ofInterface =
                bus.call(name, at, zones, QStringLiteral("getZoneOfInterface"), {QString::fromStdString(device)}))
            zone = ofInterface->toString();
    }
    if (zone.isEmpty()) {
        const auto fallback = bus.call(name, at, main, QStringLiteral("getDefaultZone"));
        if (!fallback) return std::nullopt;
        zone = fallback->toString();
    }
    const auto zoneSettings = bus.call(name, at, zones, QStringLiteral("getZoneSettings2"), {zone});
    if (!zoneSettings) return std::nullopt;
    const QVariantMap settings = settingsMap(*zoneSettings);

    // A zone that accepts everything, a port or a rich rule of its own, or a
    // service that carries the port: devices get through.
    if (dbus::unwrapped(settings.value(QStringLiteral("target"))).toString() == QLatin1String("ACCEPT")) return found;
    if (pairsCover(portPairs(settings.value(QStringLiteral("ports"))), options_.port)) return found;
    for (const QString& rule : stringList(settings.value(QStringLiteral("rich_rules"))))
        if (richRuleOpens(rule, options_.port)) return found;
    for (const QString& serviceName : stringList(settings.value(QStringLiteral("services")))) {
        const auto serviceSettings = bus.call(name, at, main, QStringLiteral("getServiceSettings2"), {serviceName});
        if (!serviceSettings) continue;
        if (pairsCover(portPairs(settingsMap(*serviceSettings).value(QStringLiteral("ports"))), options_.port))
            return found;
    }
    found.blocksPort = true;
    return found;
}

std::optional<FirewallFindings> LinuxFirewallProbe::askUfw() const {
    const auto config = readSmallFile(options_.root / "etc/ufw/ufw.conf");
    if (!config) return std::nullopt;
    const auto enabled = shellValue(*config, "ENABLED");
    if (!enabled || *enabled != "yes") return std::nullopt;

    FirewallFindings found;
    found.firewall = FirewallFindings::Firewall::ufw;
    found.port = options_.port;
    // The user's rules are usually readable by root alone; unread, nothing
    // is known and nothing is said.
    std::optional<bool> allowed;
    bool read = false;
    for (const char* file : {"etc/ufw/user.rules", "etc/ufw/user6.rules"}) {
        const auto rules = readSmallFile(options_.root / file);
        if (!rules) continue;
        read = true;
        if (const auto decided = ufwRulesAllow(*rules, options_.port)) allowed = allowed.value_or(false) || *decided;
    }
    if (!read) return std::nullopt;
    if (allowed) {
        found.blocksPort = !*allowed;
        return found;
    }
    // No rule names the port: the default incoming policy decides.
    const auto defaults = readSmallFile(options_.root / "etc/default/ufw");
    const auto policy = defaults ? shellValue(*defaults, "DEFAULT_INPUT_POLICY") : std::nullopt;
    if (!policy) return std::nullopt;
    found.blocksPort = *policy != "ACCEPT";
    return found;
}

FirewallFindings LinuxFirewallProbe::findings() const {
    if (auto firewalld = askFirewalld()) return *firewalld;
    if (auto ufw = askUfw()) return *ufw;
    FirewallFindings none;
    none.port = options_.port;
    return none;
}

}  // namespace vel
