/*
 * Checks how the settings store lays out its keys by writing through the shared instance and
 * reading back through a plain QSettings. initTestCase() must run first, since it sends the
 * settings to a temporary folder and sets the names QSettings builds its file from. The instance
 * outlives each test, so a group or user set in one must be cleared before the next.
 */
#include "framework/applicationconfigmanager.h"
#include "testsupport.h"

#include <QtTest>

class tst_ApplicationConfigManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void privateKeysLieUnderUser();
    void groupsAndUsers();
    void emptyKeyIsRefused();

private:
    QSettings raw() const { return QSettings(); }
};

void tst_ApplicationConfigManager::initTestCase()
{
    // setPath() does not affect QSettings objects that already exist, so it comes before the store
    // is first asked for.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, TestSupport::tempDir());
    QCoreApplication::setOrganizationName("Korvane");
    QCoreApplication::setApplicationName("Updater");
}

void tst_ApplicationConfigManager::privateKeysLieUnderUser()
{
    auto *store = ApplicationConfigManager::instance();
    QCOMPARE(ApplicationConfigManager::instance(), store);
    QVERIFY(store->setData("UI/A/B/geometry", QByteArray("xyz"), true));
    QCOMPARE(store->getData("UI/A/B/geometry", true, QVariant()).toByteArray(), QByteArray("xyz"));
    QCOMPARE(store->getData("UI/A/B/geometry").toByteArray(), QByteArray("xyz")); // private by default
    QVERIFY(store->setData("plain", 5, false));
    QCOMPARE(store->getData("plain", false, 0).toInt(), 5);
    // A key that was never stored gives the caller's default.
    QCOMPARE(store->getData("missing", true, 42).toInt(), 42);

    QSettings settings;
    QCOMPARE(settings.value("User/UI/A/B/geometry").toByteArray(), QByteArray("xyz"));
    QCOMPARE(settings.value("plain").toInt(), 5);
}

void tst_ApplicationConfigManager::groupsAndUsers()
{
    auto *store = ApplicationConfigManager::instance();
    // The order in the file is User, then user name, then group, then key; a shared key has the
    // group alone. The values 1, 2 and 3 show that the three "k" entries do not overwrite each
    // other.
    store->setGroup("G");
    QVERIFY(store->setData("k", 1, false));
    QVERIFY(store->setData("k", 2, true));
    store->setUser("bob");
    QCOMPARE(store->user(), QString("bob"));
    QVERIFY(store->setData("k", 3, true));
    store->setUser(QString());
    store->clearGroup();

    QSettings settings;
    QCOMPARE(settings.value("G/k").toInt(), 1);
    QCOMPARE(settings.value("User/G/k").toInt(), 2);
    QCOMPARE(settings.value("User/bob/G/k").toInt(), 3);
}

void tst_ApplicationConfigManager::emptyKeyIsRefused()
{
    auto *store = ApplicationConfigManager::instance();
    QSettings settings;
    const QStringList before = settings.allKeys();
    // Expected warnings are announced before the call that prints them; one that does not come
    // fails the test.
    QTest::ignoreMessage(QtWarningMsg, "ApplicationConfigManager::getKey: The key is empty");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ApplicationConfigManager::setData: Failed to getkey."));
    QVERIFY(!store->setData(QString(), 1, true));
    QTest::ignoreMessage(QtWarningMsg, "ApplicationConfigManager::getKey: The key is empty");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ApplicationConfigManager::getData: Failed to getkey."));
    QVERIFY(!store->getData(QString(), true, 9).isValid()); // not the default value
    settings.sync();
    // The refused write must leave no entry behind, so the key lists before and after are equal.
    QCOMPARE(settings.allKeys(), before);
}

QTEST_GUILESS_MAIN(tst_ApplicationConfigManager)
#include "tst_applicationconfigmanager.moc"
