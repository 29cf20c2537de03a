#include "TestEnv.h"
#include "api/ModelList.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <memory>

using json = nlohmann::ordered_json;

class TestModelList : public QObject {
    Q_OBJECT
private slots:
    void engineModelsSortedNaturallyInAnyLocale()
    {
        // A service started without a language setting runs in the C locale.
        QLocale::setDefault(QLocale::c());
        TestEnv env;
        const json engines = json::array(
            {{{"id", "tessro-text"}, {"name", "Tessro Text"}, {"kind", "tessroText"}, {"baseURL", "http://127.0.0.1:1"}}});
        env.seedSettings({{"engines", TestEnv::jsonListValue(engines)}});
        for (const char *name : {"model10", "model2", "Beta", "alpha"}) {
            const QString folder = env.dataFolder() + QStringLiteral("/Models/Text/") + QLatin1String(name);
            QVERIFY(QDir().mkpath(folder));
            QFile config(folder + QStringLiteral("/config.json"));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write("{}");
        }
        const std::vector<json> list = QCoro::waitFor(ModelList::modelListEngines());
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(QString::fromStdString(list[0]["models"].dump()),
                 QStringLiteral(R"([{"id":"alpha"},{"id":"Beta"},{"id":"model2"},{"id":"model10"}])"));
    }
};

QTEST_MAIN(TestModelList)
#include "tst_ModelList.moc"
