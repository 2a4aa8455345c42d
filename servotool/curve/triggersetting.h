#ifndef TRIGGERSETTING_H
#define TRIGGERSETTING_H

#include <QDialog>

class QSettings;
#include <QList>
#include <QString>
#include <QStringList>

class Ui_TriggerSetting;

// Trigger words of a single capture (registers 0x320E..0x3213): pure encodings.
namespace TriggerWords
{
// Object code (high byte of a trigger word) of an object list item: "通道1".."通道4" 0x01..0x04,
// DI1..4 0x10.., DO1..4 0x20.., VDI1..4 0x30.., VDO1..4 0x40..; a DI/DO item may carry ":" and
// its function after the name. -1 for an item that names no object ("无触发", "17".."28").
int objectCode(const QString &itemText);
// (object code << 8) | type for type 0..4; 0 for an item without code or any other type.
qint32 triggerWord(const QString &itemText, int typeIndex);
// Condition list index -> condition code: 1 -> 0 (A), 2 -> 1 (A and B), 3 -> 2 (A or B), else 3.
qint32 conditionCode(int listIndex);
// Condition code -> condition list index (the reverse; 0 for an unknown code).
int conditionIndex(qint32 code);
}

// The modal dialog "触发设置": trigger A, an optional trigger B, the condition combining them and
// the trigger position. OK hands the six held words to m_parameter._DATACURVE.ScopeData[4..9];
// the choices are kept in "/curve/config/trigger.ini" under the program folder.
class TriggerSetting : public QDialog
{
    Q_OBJECT
public:
    explicit TriggerSetting(QWidget *parent = nullptr);
    ~TriggerSetting() override;

    // Reads the settings file (called once, by the constructor).
    void readTriggerIni();

public slots:
    // Writes the settings file (the oscilloscope's UIclosed at program close).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void TriggerA(int currentindex);
    void TriggerB(int currentindex);
    void On_Ok();
    void On_Cancel();
    void TriggerConditionA(int index);
    void TriggerConditionB(int index);
    void TriggerConditionAB(int index);
    void TriggerVauleA();
    void TriggerVauleB();
    void TriggerVaule();

private:
    void writeTriggerIni(QSettings &ini);
    void setTriggerEnabled(bool on);
    void setTriggerAEnabled(bool on);
    void setTriggerBEnabled(bool on);
    void buildChannelItems();
    void insertObjectItems(const QStringList &items);
    // Source index of an object list index that denotes a channel item (1..n), else -1.
    int channelSourceOf(int objectIndex) const;
    void showSourceLabels(int objectIndex, bool forA);
    void addAandBConditions();
    void removeAandBConditions();
    // Selects an item (a stored index out of the list's range selects item 0) and runs the
    // list's handler even when the index did not change, so the words follow the choice.
    void restoreIndex(class QComboBox *list, int index);
    void checkRestoredLevel(class QLineEdit *field, int objectIndex);
    // Takes the level typed into `field` for the channel chosen in `object` into triggerData[slot];
    // outside the channel's range it warns and puts the previous level back.
    void takeLevel(class QComboBox *object, class QLineEdit *field, int slot);
    // False, after the warning and with the held level shown again, when `field` holds a level
    // outside the range of the channel chosen in `object`. A non-channel object has no range.
    bool levelInRange(class QComboBox *object, class QLineEdit *field, int slot);
    // The same for the position field (0..100 %).
    bool positionInRange();
    static QString settingsPath();

    Ui_TriggerSetting *ui;
    QStringList channelItems;
    QList<quint16> channelSources;
    qint32 triggerData[6] = {0, 0, 0, 0, 0, 0};
    qint32 objectIndexA = 0;
    qint32 typeIndexA = 0;
    qint32 objectIndexB = 0;
    qint32 typeIndexB = 0;
    qint32 conditionIndex = 0;
    QString levelTextA;
    QString levelTextB;
    QString positionText;
};

#endif // TRIGGERSETTING_H
