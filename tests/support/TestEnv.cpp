#include "TestEnv.h"

#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TestEnv::TestEnv()
{
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldHome = qgetenv("HOME");
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(root() + QStringLiteral("/home"));
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("HOME", (root() + QStringLiteral("/home")).toLocal8Bit());
    UserDefaults::reload();
}

TestEnv::~TestEnv()
{
    UserDefaults::reload();
    auto restore = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_DATA_HOME", m_oldData);
    restore("HOME", m_oldHome);
}

QString TestEnv::configHome() const { return root() + QStringLiteral("/config"); }
QString TestEnv::dataHome() const { return root() + QStringLiteral("/data"); }
QString TestEnv::dataFolder() const { return dataHome() + QStringLiteral("/Tessro"); }
QString TestEnv::settingsFile() const { return configHome() + QStringLiteral("/Tessro/Tessro.json"); }

void TestEnv::seedSettings(const nlohmann::ordered_json &settings) const
{
    QDir().mkpath(configHome() + QStringLiteral("/Tessro"));
    QFile file(settingsFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(settings.dump(2)));
    file.close();
    UserDefaults::reload();
}

nlohmann::ordered_json TestEnv::dataValue(const QByteArray &bytes)
{
    return nlohmann::ordered_json{{"$data", bytes.toBase64().toStdString()}};
}

nlohmann::ordered_json TestEnv::jsonListValue(const nlohmann::ordered_json &array)
{
    return dataValue(QByteArray::fromStdString(array.dump()));
}

nlohmann::ordered_json TestEnv::storedList(const char *key) const
{
    using json = nlohmann::ordered_json;
    QFile file(settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return json();
    const json settings = json::parse(file.readAll().toStdString(), nullptr, false);
    if (!settings.is_object() || !settings.contains(key))
        return json::array();
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(settings[key]["$data"].get<std::string>()));
    return json::parse(bytes.toStdString());
}

QProcessEnvironment TestEnv::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("HOME"), root() + QStringLiteral("/home"));
    // Offscreen always; a test may give the offscreen screen's options (such as its size).
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QStringLiteral("offscreen:")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

quint16 freePort()
{
    // Test programs run side by side, and a port is free only until someone
    // binds it: two programs can be handed the same free number before either
    // listens on it. Each number handed out is held under a lock file until
    // this program ends, and a number another program holds is passed over.
    // The numbers come from below the range the system hands out for port 0
    // (and above the crowds' source ports of the connection-cap test): a
    // number from that range can be taken as the source port of any outgoing
    // connection between this probe and the listener's bind.
    constexpr int first = 12000;
    constexpr int count = 8000;
    static std::atomic<int> next{int((quint32(::getpid()) * 2654435761u) % count)};
    const QString folder = QDir::tempPath() + QStringLiteral("/tessro-test-ports");
    QDir().mkpath(folder);
    for (int attempt = 0; attempt < count; ++attempt) {
        const quint16 port = quint16(first + next++ % count);
        // Probed on every address, as tessro listens: a port whose number a
        // client socket holds on some loopback address is free on 127.0.0.1
        // alone, and tessro's bind would fail.
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::Any, port))
                continue;
        }
        const QByteArray path = QFile::encodeName(folder + u'/' + QString::number(port));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return port;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return port;  // the descriptor stays open: the lock lasts as long as this program
        ::close(fd);
    }
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}
