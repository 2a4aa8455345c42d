/*
 * Turns the chosen trigger objects, types, levels, condition and position into six numbers in
 * triggerData, which On_Ok copies to ScopeData[4] to [9] of m_parameter._DATACURVE. Slots 0 and 2
 * hold the words of triggers A and B, 1 and 3 their levels, 4 the condition code and 5 ten times
 * the position. The constructor loads them from the settings file, showEvent rebuilds the lists
 * and restores the saved choices, and closed() writes the file. Both object lists share one order
 * that the index arithmetic relies on: no trigger, the channels, then the remaining sources.
 */
#include "curve/triggersetting.h"
#include "System/motionsafety.h"
#include "ui_triggersetting.h"

#include "System/apppath.h"
#include "System/fittexts.h"
#include "System/safefile.h"
#include "serial/parameter.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMessageBox>
#include <QSettings>

namespace TriggerWords
{
// Channels 1 to 4 give 1 to 4; terminals give their group's base plus number less one, so "DO3:7"
// becomes 0x22. A terminal name must stand alone or be followed by a colon, so "DI12" is not taken
// for DI1. Other texts, the "no trigger" entry among them, give -1.
int objectCode(const QString &itemText)
{
    for (int k = 1; k <= 4; ++k)
        if (itemText.startsWith(QStringLiteral("通道") + QString::number(k)))
            return k;
    static const struct { const char *prefix; int base; } groups[] = {
        {"VDI", 0x30}, {"VDO", 0x40}, {"DI", 0x10}, {"DO", 0x20}};
    for (const auto &g : groups) {
        for (int k = 1; k <= 4; ++k) {
            const QString name = QLatin1String(g.prefix) + QString::number(k);
            if (itemText == name || itemText.startsWith(name + QLatin1Char(':')))
                return g.base + k - 1;
        }
    }
    return -1;
}

// Puts the object code above the low byte and the type into it: DO3 with type 2 gives 0x2202.
// Object codes start at 1, so 0 is free to mean no trigger.
qint32 triggerWord(const QString &itemText, int typeIndex)
{
    const int code = objectCode(itemText);
    if (code < 0 || typeIndex < 0 || typeIndex > 4)
        return 0;
    return (code << 8) | typeIndex;
}

// The list starts with an entry that stands for code 3, so the entries 0, 1, 2, 3 become 3, 0, 1,
// 2. An index of -1 from an empty list gives 3 as well.
qint32 conditionCode(int listIndex)
{
    switch (listIndex) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return 3;
    }
}

// Inverse of conditionCode. An unknown code selects entry 0, which On_Ok treats as not armed.
int conditionIndex(qint32 code)
{
    switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
    }
}
} // namespace TriggerWords

namespace
{
// A text read as a decimal signed 32-bit integer; anything else counts as 0.
qint32 integerOf(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QString sourceNameTail(int source)
{
    // value() gives an empty text for an index outside the list. Without a dash lastIndexOf
    // returns -1, and the cut at 0 keeps the whole name.
    const QString name = m_parameter._DATACURVE.ChannelName.value(source);
    return name.mid(name.lastIndexOf(QLatin1Char('-')) + 1);
}

const QString NoTrigger = QStringLiteral("无触发");
// Widths the form gives the scale and range labels.
constexpr int ScaleLabelWidth = 50;
constexpr int RangeLabelWidth = 120;
} // namespace

TriggerSetting::TriggerSetting(QWidget *parent) : QDialog(parent), ui(new Ui_TriggerSetting)
{
    ui->setupUi(this);
    // Trigger levels and the trigger position are whole numbers.
    for (QLineEdit *field : {ui->lineEdit, ui->lineEdit_2, ui->lineEdit_3})
        MotionSafety::numbersOnly(field);
    readTriggerIni();
}

TriggerSetting::~TriggerSetting() { delete ui; }

QString TriggerSetting::settingsPath() { return AppPath::resolve(QStringLiteral("/curve/config/trigger.ini")); }

void TriggerSetting::closeEvent(QCloseEvent *event)
{
    // Closing only hides the dialog; the choices live on for the next opening.
    event->accept();
}

// Appends to channelItems and channelSources in step, so callers clear both first. Unused channels
// are skipped, so a list position is not a channel number: with sources 5, 0, 7 the second item is
// channel 3 and channelSources[1] is 7.
void TriggerSetting::buildChannelItems()
{
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    for (int k = 0; k < DATACURVE_PARA::ChannelCount; ++k) {
        const quint16 source = dc.ChannelIndex[k];
        // A source index from the settings file may be anything: only real sources make items.
        if (source == 0 || source >= dc.ChannelName.size())
            continue;
        channelSources.append(source);
        channelItems.append(QStringLiteral("通道") + QString::number(k + 1) + QLatin1Char('-') + sourceNameTail(source));
    }
}

// Inserting at the front pushes earlier entries down, so the groups have to be added last one
// first.
void TriggerSetting::insertObjectItems(const QStringList &items)
{
    if (items.isEmpty())
        return;
    ui->comboBox->insertItems(0, items);
    ui->comboBox_3->insertItems(0, items);
}

void TriggerSetting::showEvent(QShowEvent *)
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    channelItems.clear();
    channelSources.clear();
    ui->comboBox->clear();
    ui->comboBox_3->clear();

    static const struct { const char *parameter; const char *prefix; } terminals[] = {
        {"P0104", "DI1:"}, {"P0105", "DI2:"}, {"P0106", "DI3:"}, {"P0107", "DI4:"},
        {"P0200", "DO1:"}, {"P0201", "DO2:"}, {"P0202", "DO3:"}, {"P0203", "DO4:"}};
    // The first eight source names are rebuilt from the current parameter values, so P0104 with
    // value "3" shows as "DI1:3". The colon must stay, since objectCode looks for it.
    const QMap<QString, QString> &values = m_parameter._ParaTable.CurValue;
    for (int i = 0; i < 8 && i < dc.TriggerSourceName.size(); ++i) {
        const QString key = QLatin1String(terminals[i].parameter);
        if (values.contains(key))
            dc.TriggerSourceName[i] = QLatin1String(terminals[i].prefix) + values.value(key);
    }
    insertObjectItems(dc.TriggerSourceName);
    buildChannelItems();
    insertObjectItems(channelItems);
    // Added last to land at index 0, with the channels from index 1 on, as channelSourceOf
    // expects.
    insertObjectItems({NoTrigger});

    if (dc.ChannelChanged) {
        // Another channel set-up: the old trigger objects no longer mean the same channels.
        dc.ChannelChanged = 0;
        restoreIndex(ui->comboBox_2, 0);
        restoreIndex(ui->comboBox_3, 0);
        restoreIndex(ui->comboBox_4, 0);
        restoreIndex(ui->comboBox, 0);
        ui->lineEdit->setText(QStringLiteral("0"));
        ui->lineEdit_2->setText(QStringLiteral("0"));
        ui->lineEdit_3->setText(QStringLiteral("0"));
        // Both copies are cleared, so neither the next request nor a later OK carries a trigger
        // for the old channels.
        for (int i = 0; i < 6; ++i) {
            dc.ScopeData[4 + i] = 0;
            triggerData[i] = 0;
        }
        return;
    }

    restoreIndex(ui->comboBox_2, typeIndexA);
    // B's object comes before the condition: TriggerB adds condition entries 2 and 3, and without
    // them a saved index of 3 would be out of range and fall back to 0.
    restoreIndex(ui->comboBox_3, objectIndexB);
    restoreIndex(ui->comboBox_4, typeIndexB);
    restoreIndex(ui->comboBox_5, conditionIndex);
    // A's object comes last. TriggerA reads the other lists, and with no object for A it must
    // switch off the fields that restoring B has just enabled.
    restoreIndex(ui->comboBox, objectIndexA);

    ui->lineEdit->setText(levelTextA);
    checkRestoredLevel(ui->lineEdit, ui->comboBox->currentIndex());
    triggerData[1] = integerOf(ui->lineEdit->text());
    ui->lineEdit_2->setText(levelTextB);
    checkRestoredLevel(ui->lineEdit_2, ui->comboBox_3->currentIndex());
    triggerData[3] = integerOf(ui->lineEdit_2->text());
    ui->lineEdit_3->setText(positionText);
    const qint32 position = integerOf(ui->lineEdit_3->text());
    if (position < 0 || position > 100)
        ui->lineEdit_3->setText(QStringLiteral("0"));
}

// Selects an entry, or entry 0 when the saved index does not fit the list, and sees to it that the
// list's handler runs.
void TriggerSetting::restoreIndex(QComboBox *list, int index)
{
    if (index < 0 || index >= list->count())
        index = 0;
    if (list->currentIndex() != index) {
        list->setCurrentIndex(index);
        return;
    }
    // setCurrentIndex sends no change signal when the index stays the same, so the handler is
    // called directly to bring words, labels and enabled fields up to date.
    if (list == ui->comboBox)
        TriggerA(index);
    else if (list == ui->comboBox_2)
        TriggerConditionA(index);
    else if (list == ui->comboBox_3)
        TriggerB(index);
    else if (list == ui->comboBox_4)
        TriggerConditionB(index);
    else if (list == ui->comboBox_5)
        TriggerConditionAB(index);
}

// Replaces an unfit saved level by 0 without a message, unlike levelInRange. Indexes above the
// channel count are sources without a level and also get 0; index 0 leaves the text alone.
void TriggerSetting::checkRestoredLevel(QLineEdit *field, int objectIndex)
{
    const int n = channelSources.size();
    if (objectIndex > n) {
        field->setText(QStringLiteral("0"));
    } else if (objectIndex >= 1) {
        const int source = channelSources.at(objectIndex - 1);
        const qint32 v = integerOf(field->text());
        if (v < m_parameter._DATACURVE.ChannelRange[source][0] || v > m_parameter._DATACURVE.ChannelRange[source][1])
            field->setText(QStringLiteral("0"));
    }
}

// Gives -1 for "no trigger", for an empty list and for the entries behind the channels, so a
// result of 0 or more means an object with a range and a level.
int TriggerSetting::channelSourceOf(int objectIndex) const
{
    if (objectIndex < 1 || objectIndex > channelSources.size())
        return -1;
    return channelSources.at(objectIndex - 1);
}

// Call this after the fields have been enabled: it switches the level off for objects without one
// but never switches it on.
void TriggerSetting::showSourceLabels(int objectIndex, bool forA)
{
    QLabel *scale = forA ? ui->label_13 : ui->label_14;
    QLabel *range = forA ? ui->label_5 : ui->label_10;
    QLineEdit *level = forA ? ui->lineEdit : ui->lineEdit_2;
    const int source = channelSourceOf(objectIndex);
    if (source < 0) {
        scale->setText(QStringLiteral(" "));
        range->setText(QStringLiteral(" "));
        // Digital objects switch at their own edges: they take no level.
        level->setEnabled(false);
        return;
    }
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    // A scale of 0.5 with limits -100 and 100 shows as "×0.50" and "-100~100".
    scale->setText(QStringLiteral("×") + QString::number(double(dc.ChannelScale[source]), 'f', 2));
    range->setText(QString::number(dc.ChannelRange[source][0]) + QLatin1Char('~') + QString::number(dc.ChannelRange[source][1]));
    FitTexts::keepWhole(scale, ScaleLabelWidth);
    FitTexts::keepWhole(range, RangeLabelWidth);
}

void TriggerSetting::addAandBConditions()
{
    // The list has either two or four entries, so this test makes repeated calls harmless. The
    // combined conditions are offered only while B has an object.
    if (ui->comboBox_5->count() != 2)
        return;
    ui->comboBox_5->insertItem(2, tr("满足触发条件A且满足触发条件B"));
    ui->comboBox_5->insertItem(3, tr("满足触发条件A或满足触发条件B"));
}

void TriggerSetting::removeAandBConditions()
{
    if (ui->comboBox_5->count() != 4)
        return;
    // The higher entry goes first; removing entry 2 would move entry 3 into its place.
    ui->comboBox_5->removeItem(3);
    ui->comboBox_5->removeItem(2);
}

void TriggerSetting::setTriggerEnabled(bool on)
{
    ui->comboBox_2->setEnabled(on);
    ui->comboBox_3->setEnabled(on);
    ui->comboBox_4->setEnabled(on);
    ui->comboBox_5->setEnabled(on);
    ui->lineEdit->setEnabled(on);
    ui->lineEdit_2->setEnabled(on);
    ui->lineEdit_3->setEnabled(on);
}

// Leaves B's object list alone, since that is where the user switches B on again.
void TriggerSetting::setTriggerBEnabled(bool on)
{
    ui->comboBox_4->setEnabled(on);
    ui->lineEdit_2->setEnabled(on);
}

void TriggerSetting::setTriggerAEnabled(bool on)
{
    ui->comboBox_2->setEnabled(on);
    ui->comboBox_3->setEnabled(on);
    ui->comboBox_5->setEnabled(on);
    ui->lineEdit->setEnabled(on);
    ui->lineEdit_3->setEnabled(on);
    if (!on)
        return;
    // The object of A has just changed, so its word is built anew from the new text and the
    // condition code is read again.
    TriggerConditionA(ui->comboBox_2->currentIndex());
    triggerData[4] = TriggerWords::conditionCode(ui->comboBox_5->currentIndex());
    // B's type returns to the last accepted one, or to entry 0 if that no longer fits.
    if (ui->comboBox_3->currentIndex() != 0)
        ui->comboBox_4->setCurrentIndex(typeIndexB >= 0 && typeIndexB < ui->comboBox_4->count() ? typeIndexB : 0);
}

// The word joins object and type, so it has to be rebuilt when either changes; setTriggerAEnabled
// calls this for a new object.
void TriggerSetting::TriggerConditionA(int index)
{
    triggerData[0] = TriggerWords::triggerWord(ui->comboBox->currentText(), index);
}

void TriggerSetting::TriggerConditionB(int index)
{
    triggerData[2] = TriggerWords::triggerWord(ui->comboBox_3->currentText(), index);
}

void TriggerSetting::TriggerConditionAB(int index) { triggerData[4] = TriggerWords::conditionCode(index); }

void TriggerSetting::TriggerA(int currentindex)
{
    if (currentindex < 0)
        return; // the list is being emptied for a rebuild
    if (currentindex == 0) {
        // B cannot trigger without A, so its fields go off as well. A's object list stays enabled,
        // and triggerData keeps its words because On_Ok looks at the index instead.
        setTriggerEnabled(false);
        ui->label_13->setText(QStringLiteral(" "));
        ui->label_5->setText(QStringLiteral(" "));
        return;
    }
    setTriggerAEnabled(true);
    setTriggerBEnabled(ui->comboBox_3->currentIndex() > 0);
    showSourceLabels(currentindex, true);
    if (ui->comboBox_3->currentIndex() > 0)
        addAandBConditions();
    else
        removeAandBConditions();
}

void TriggerSetting::TriggerB(int currentindex)
{
    if (currentindex < 0)
        return;
    if (currentindex == 0) {
        setTriggerBEnabled(false);
        ui->label_14->setText(QStringLiteral(" "));
        ui->label_10->setText(QStringLiteral(" "));
        removeAandBConditions();
        return;
    }
    addAandBConditions();
    setTriggerBEnabled(true);
    TriggerConditionB(ui->comboBox_4->currentIndex());
    showSourceLabels(currentindex, false);
}

void TriggerSetting::TriggerVauleA()
{
    takeLevel(ui->comboBox, ui->lineEdit, 1);
}

void TriggerSetting::TriggerVauleB()
{
    takeLevel(ui->comboBox_3, ui->lineEdit_2, 3);
}

// Slot is the place in triggerData, 1 for A and 3 for B. A refused level leaves the old number
// there.
void TriggerSetting::takeLevel(QComboBox *object, QLineEdit *field, int slot)
{
    if (channelSources.isEmpty() || channelSourceOf(object->currentIndex()) < 0)
        return;
    if (levelInRange(object, field, slot))
        triggerData[slot] = integerOf(field->text());
}

// Objects without a level pass at once. For a channel, a number outside its limits brings a
// warning and the field goes back to the held value: with limits -100 to 100 and 20 held, typing
// 150 puts 20 back.
bool TriggerSetting::levelInRange(QComboBox *object, QLineEdit *field, int slot)
{
    const int source = channelSourceOf(object->currentIndex());
    if (source < 0)
        return true;
    const qint32 v = integerOf(field->text());
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QString problem;
    if (v < dc.ChannelRange[source][0])
        problem = tr("设定值小于下限,请重新设置！");
    else if (v > dc.ChannelRange[source][1])
        problem = tr("设定值大于上限,请重新设置！");
    if (problem.isEmpty())
        return true;
    QMessageBox::warning(this, tr("警告："), problem, QMessageBox::Ok);
    field->setText(QString::number(triggerData[slot]));
    return false;
}

bool TriggerSetting::positionInRange()
{
    const qint32 v = integerOf(ui->lineEdit_3->text());
    if (v >= 0 && v <= 100)
        return true;
    QMessageBox::information(this, tr("提示："), tr("请在[0,100]范围内设置！"), QMessageBox::Ok);
    // The slot holds ten times the position, so a held 500 returns to the field as 50.
    ui->lineEdit_3->setText(QString::number(triggerData[5] / 10));
    return false;
}

void TriggerSetting::TriggerVaule()
{
    if (channelSources.isEmpty())
        return;
    if (positionInRange())
        triggerData[5] = integerOf(ui->lineEdit_3->text()) * 10;
}

void TriggerSetting::On_Ok()
{
    // Typed values go out with the next capture request: check them as leaving the field would,
    // and keep the dialog open on a refusal.
    if ((ui->lineEdit->isEnabled() && !levelInRange(ui->comboBox, ui->lineEdit, 1))
        || (ui->lineEdit_2->isEnabled() && !levelInRange(ui->comboBox_3, ui->lineEdit_2, 3))
        || (ui->lineEdit_3->isEnabled() && !positionInRange()))
        return;

    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    // Arming takes both an object for A and a condition. Otherwise ScopeData receives six zeros
    // while triggerData keeps its contents.
    const bool armed = ui->comboBox->currentIndex() != 0 && ui->comboBox_5->currentIndex() != 0;
    for (int i = 0; i < 6; ++i) {
        dc.ScopeData[4 + i] = armed ? triggerData[i] : 0;
    }
    // Values typed without Enter are held now and go out with the next OK.
    if (ui->lineEdit->isEnabled())
        triggerData[1] = integerOf(ui->lineEdit->text());
    if (ui->lineEdit_2->isEnabled())
        triggerData[3] = integerOf(ui->lineEdit_2->text());
    if (ui->lineEdit_3->isEnabled())
        triggerData[5] = integerOf(ui->lineEdit_3->text()) * 10;

    // showEvent restores the lists and texts from these copies, so choices made before a cancel
    // are replaced at the next opening.
    objectIndexA = ui->comboBox->currentIndex();
    typeIndexA = ui->comboBox_2->currentIndex();
    objectIndexB = ui->comboBox_3->currentIndex();
    typeIndexB = ui->comboBox_4->currentIndex();
    conditionIndex = ui->comboBox_5->currentIndex();
    levelTextA = ui->lineEdit->text();
    levelTextB = ui->lineEdit_2->text();
    positionText = ui->lineEdit_3->text();
    close();
}

void TriggerSetting::On_Cancel() { close(); }

void TriggerSetting::closed()
{
    SafeFile::reported(this, SafeFile::editSettings(settingsPath(), [this](QSettings &ini) {
        writeTriggerIni(ini);
    }));
}

// Object indexes are taken from the lists as they stand, not from objectIndexA and objectIndexB.
void TriggerSetting::writeTriggerIni(QSettings &ini)
{
    const DATACURVE_PARA &dc = m_parameter._DATACURVE;
    ini.beginGroup(QStringLiteral("/triggerCH"));
    for (int k = 0; k < 4; ++k)
        ini.setValue(QStringLiteral("/ch") + QString::number(k + 1), QString::number(dc.ChannelIndex[k]));
    ini.endGroup();
    ini.beginGroup(QStringLiteral("/triggerA"));
    ini.setValue(QStringLiteral("/index"), QString::number(ui->comboBox->currentIndex()));
    // The key holds the whole trigger word, object code included; readTriggerIni takes the type
    // back out of it.
    ini.setValue(QStringLiteral("/type"), QString::number(triggerData[0]));
    ini.setValue(QStringLiteral("/value"), QString::number(triggerData[1]));
    ini.endGroup();
    ini.beginGroup(QStringLiteral("/triggerB"));
    ini.setValue(QStringLiteral("/index"), QString::number(ui->comboBox_3->currentIndex()));
    ini.setValue(QStringLiteral("/type"), QString::number(triggerData[2]));
    ini.setValue(QStringLiteral("/value"), QString::number(triggerData[3]));
    ini.endGroup();
    ini.beginGroup(QStringLiteral("/triggerAB"));
    // Stored as the condition code, not as the list position, so reading has to convert it back.
    ini.setValue(QStringLiteral("/index"), QString::number(triggerData[4]));
    ini.setValue(QStringLiteral("/value"), QString::number(triggerData[5]));
    ini.endGroup();
}

// Fills triggerData and ScopeData directly, so a saved trigger is in place before the dialog is
// first shown. The lists get only channels and "no trigger" here; showEvent rebuilds them in full.
void TriggerSetting::readTriggerIni()
{
    DATACURVE_PARA &dc = m_parameter._DATACURVE;
    QSettings ini(settingsPath(), QSettings::IniFormat);
    // A key counts when it is there and not empty.
    auto present = [&ini](const QString &key, qint32 *value) {
        const QString text = ini.value(key).toString();
        if (text.isEmpty())
            return false;
        *value = integerOf(text);
        return true;
    };
    qint32 v = 0;

    channelItems.clear();
    channelSources.clear();
    ini.beginGroup(QStringLiteral("/triggerCH"));
    for (int k = 0; k < 4; ++k)
        dc.ChannelIndex[k] = present(QStringLiteral("/ch") + QString::number(k + 1), &v) ? quint16(v) : 0;
    ini.endGroup();
    buildChannelItems();
    insertObjectItems(channelItems);
    insertObjectItems({NoTrigger});

    ini.beginGroup(QStringLiteral("/triggerA"));
    objectIndexA = present(QStringLiteral("/index"), &v) ? v : 0;
    if (present(QStringLiteral("/type"), &v)) {
        triggerData[0] = dc.ScopeData[4] = v;
        // Types run from 0 to 4 and fit in the low three bits: a stored 8706 is 0x2202 and gives
        // type 2.
        typeIndexA = v & 7;
    } else {
        typeIndexA = 0;
    }
    if (present(QStringLiteral("/value"), &v)) {
        triggerData[1] = dc.ScopeData[5] = v;
        levelTextA = QString::number(v);
    } else {
        triggerData[1] = 0;
    }
    ini.endGroup();

    ini.beginGroup(QStringLiteral("/triggerB"));
    objectIndexB = present(QStringLiteral("/index"), &v) ? v : 0;
    if (present(QStringLiteral("/type"), &v)) {
        triggerData[2] = dc.ScopeData[6] = v;
        typeIndexB = v & 7;
    } else {
        typeIndexB = 0;
    }
    if (present(QStringLiteral("/value"), &v)) {
        triggerData[3] = dc.ScopeData[7] = v;
        levelTextB = QString::number(v);
    } else {
        triggerData[3] = 0;
    }
    ini.endGroup();

    ini.beginGroup(QStringLiteral("/triggerAB"));
    if (present(QStringLiteral("/index"), &v)) {
        triggerData[4] = dc.ScopeData[8] = v;
        // The namespace must be written out, because inside the class the bare name means the
        // member being set.
        conditionIndex = TriggerWords::conditionIndex(v);
    } else {
        conditionIndex = 0;
    }
    if (present(QStringLiteral("/value"), &v)) {
        triggerData[5] = dc.ScopeData[9] = v;
        // The file keeps the value times ten, so 500 becomes the text "50".
        positionText = QString::number(v / 10);
    } else {
        triggerData[5] = 0;
    }
    ini.endGroup();

    // The channels and triggers just read belong together; a flag left set would make the first
    // showEvent wipe them.
    dc.ChannelChanged = 0;
}
