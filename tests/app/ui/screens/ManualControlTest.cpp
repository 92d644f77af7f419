// The manual control page against a scripted plug-in on the other end of a real message link.
#include "app/ui/screens/ManualControl.h"

#include "app/channels/NativeMethod.h"
#include "app/core/EventBus.h"
#include "app/core/StorageManager.h"
#include "app/ui/components/MyTextField.h"
#include "app/ui/components/Toast.h"
#include "channel/MessageLink.h"
#include "channel/MethodChannel.h"
#include "tests/app/ui/UiTestSupport.h"
#include "tests/fakes/FreshProcess.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <functional>

using channel::Value;

namespace
{

// Declared ahead because the two types need each other: ManualCase::act takes a ManualFixture&,
// while ManualFixture derives from WithParamInterface<ManualCase>. A reference in a function
// signature is content with the incomplete type; the lambdas that use its members come after the
// full class.
class ManualFixture;

// One line of the table run by editsTheSharedSetsAndSendsTheRowsCommands. Cases fill it with
// designated initializers, which must follow the order of declaration here, and what a case leaves
// out keeps its default. So a case without commands or dialogs asserts that none occurred; it does
// not skip the check.
struct ManualCase {
    std::string name;
    bool advanced = false;
    std::optional<int> control;           // the signed-in account's right; no value: nobody signed in
    std::function<void(Global &)> before; // shared sets as they stand when the tab is selected
    // Runs once the page is open; may be left empty, as in
    // valuesReadWhileAnotherTabWasSelectedShow, where the view is checked just as the page was
    // built.
    std::function<void(ManualFixture &)> act;
    std::string row;                   // the row whose view is checked: docRow, entertainmentRow, expertRow
    std::string view;                  // see ManualFixture::view
    std::vector<std::string> commands; // texts sent with "cmd"
    int lastMode = 7;                  // Global.fan.lastMode afterwards (7: untouched)
    std::vector<std::string> dialogs;  // messages of the dialogs shown
    // Compared in every case, so one that starts advanced and stays so must set it to true.
    // simpleVersionNeedsNoCheck starts advanced and relies on the false default to prove that the
    // button switched back.
    bool advancedAfter = false;
};

// The page talks through NativeMethod to the app end of the link; the plug-in on the native end
// records each "cmd" text and answers true. GoogleTest builds a new fixture for every test, so
// commands starts empty, but Global is a singleton that the tests write to directly.
class ManualFixture : public UiTest, public testing::WithParamInterface<ManualCase>
{
public:
    using UiTest::drain;
    // The singletons are reset before they are set up, so storage and the attached link belong to
    // this test. A failed ASSERT leaves SetUp early; GoogleTest then skips the test body but still
    // calls TearDown, which copes with a page that was never opened.
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(m_process.isValid());
        StorageManager::resetForTests();
        ASSERT_TRUE(StorageManager::instance().init());
        NativeMethod::resetForTests();
        NativeMethod::instance().attach(link.appEnd());
        NativeMethod::instance().setConsoleSink([](const std::string &) {});
        // Expects each "cmd" to carry a string under "hex". Other methods are neither recorded nor
        // answered here, so they don't show up in the compared commands.
        plugin.setMethodCallHandler([this](const channel::MethodCall &call, channel::MethodResult result) {
            if (call.method == "cmd") {
                commands.push_back(*call.argument.find("hex")->ifString());
                result.success(Value(true));
            }
        });
    }

    // Undoes SetUp in reverse. The page goes first, while the channel and the storage it was built
    // against are still set up.
    void TearDown() override
    {
        page.reset();
        NativeMethod::resetForTests();
        StorageManager::resetForTests();
        UiTest::TearDown();
    }

    // Builds the page from Global as it stands now, so tests put their shared state in place
    // before calling it. On a second call the new page is constructed before the assignment
    // destroys the old one; callers that must not have two alive reset page first.
    void open()
    {
        page = std::make_unique<ManualControl>();
        page->resize(840, 520);
        page->show();
        drain();
    }

    // Looks only below the page, so open() must have run. A missing name is recorded as a failure
    // that prints the name, but the test isn't stopped and the caller receives null.
    template <class T> T *find(const std::string &name) const
    {
        auto *w = page->findChild<T *>(QString::fromStdString(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Sends real mouse events rather than calling click(), then drains so that queued work, such
    // as the command's way over the link, is done before the caller checks anything.
    void press(const std::string &name)
    {
        QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton);
        drain();
    }

    // Picks the drop-down item with the given code, as the user does.
    void pick(const std::string &name, int code)
    {
        // Finds the item by its stored code, not its text, so the choice doesn't depend on the
        // language. If the code isn't offered, ASSERT_GE leaves only this helper; the case's act
        // goes on and its view comparison runs as well.
        auto *box = find<QComboBox>(name);
        const int index = box->findData(code);
        ASSERT_GE(index, 0) << name << " offers " << code;
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand for whatever listens to that signal.
        emit box->activated(index);
        drain();
    }

    // Types into a field: clears it and enters the text key by key, each key an edit.
    void type(const std::string &name, const std::string &text)
    {
        // Delete on the full selection empties the field before typing. With an empty text
        // keyClicks adds nothing, so type(name, "") is how a case erases a value.
        QLineEdit *edit = find<MyTextField>(name)->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(text));
        drain();
    }

    // The trailing "!" comes from the field's "invalid" property; a property that was never set
    // reads as false. A refused "2.5" gives "2.5!", and an erased, refused field gives just "!".
    std::string field(const std::string &name) const
    {
        auto *f = find<MyTextField>(name);
        return f->text().toStdString() + (f->property("invalid").toBool() ? "!" : "");
    }

    // Goes by the area's "linear" property, not by the kind named in the drop-down. The two can
    // differ: in the simple version a pump of kind 1 is listed as 功率控制, yet its area still reads
    // 90/300/10.
    std::string area(const std::string &prefix) const
    {
        if (find<QWidget>(prefix)->property("linear").toBool()) {
            return field(prefix + ".max") + "/" + field(prefix + ".linearValue") + "/" +
                   field(prefix + ".min");
        }
        return field(prefix + ".value");
    }

    // One row as shown: "<type> <cooling> | <pump kind> <pump area> | <fan kind> <fan area> | <kinds
    // offered>", a linear area as max/value/min, an invalid field with "!".
    std::string view(const std::string &row) const
    {
        // Takes the text the user sees, so the expected views hold for the Chinese page only.
        const auto shown = [this](const std::string &name) {
            return find<QComboBox>(name)->currentText().toStdString();
        };
        // The closing number counts the pump's kinds only: 1 in the simple version, 4 in the
        // advanced one. That is how the cases see a change of version take effect without opening
        // a list.
        return shown(row + ".controlType") + " " + field(row + ".coolingValue") + " | " +
               shown(row + ".waterKind") + " " + area(row + ".pump") + " | " + shown(row + ".fanKind") + " " +
               area(row + ".fan") + " | " + std::to_string(find<QComboBox>(row + ".waterKind")->count());
    }

    // The order matters: plugin is built on link.nativeEnd(), so link has to be declared before
    // it. Members are destroyed in reverse, so page, being last, would go first even without
    // TearDown.
    FreshProcess m_process;
    channel::MessageLink link;
    channel::MethodChannel plugin{link.nativeEnd(), "local"};
    std::vector<std::string> commands;
    std::unique_ptr<ManualControl> page;
};

// Puts the case's state into Global, opens the page, acts, then compares five results: the row's
// view, the commands sent, lastMode, the dialogs and the version flag. The state must be in place
// before open(), because the page is built from it.
TEST_P(ManualFixture, editsTheSharedSetsAndSendsTheRowsCommands)
{
    const ManualCase &c = GetParam();
    Global &g = Global::instance();
    g.config.manualControlIsAdvanced = c.advanced;
    if (c.control) {
        User user;
        user.userName = "tester";
        user.control = *c.control;
        g.user = user;
    }
    // 7 is a value none of the switches in the table leaves behind: docRow sets 0,
    // entertainmentRow 1 and expertRow 2. Finding 7 afterwards therefore shows that no switch took
    // effect, which the refused entries and the plain reads rely on.
    g.fan.lastMode = 7;
    if (c.before) {
        c.before(g);
    }
    open();
    if (c.act) {
        c.act(*this);
    }
    // EXPECT instead of ASSERT, so one run reports every result that differs for a case.
    EXPECT_EQ(view(c.row), c.view);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(g.fan.lastMode, c.lastMode);
    std::vector<std::string> dialogs;
    for (const auto &shown : DialogTestSeam::shown()) {
        dialogs.push_back(shown.message.toStdString());
    }
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(g.config.manualControlIsAdvanced, c.advancedAfter);
}

// A pump of kind 1 with maximum 90, value 300 and minimum 10, beside a fan at 60; used by a case
// in the simple version, which offers no linear kind.
void linearPumpFromUnit(Global &g)
{
    g.entertainmentAlgorithm.waterKind = 1;
    g.entertainmentAlgorithm.waterMax = 90;
    g.entertainmentAlgorithm.waterMin = 10;
    g.entertainmentAlgorithm.waterValue = 300;
    g.entertainmentAlgorithm.fanValue = 60;
}

// The last argument makes each case's name part of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ManualControl, ManualFixture,
    testing::Values(ManualCase{.name = "simpleVersionShowsPowerForKindOneButSendsKindOne",
                               .before = linearPumpFromUnit,
                               .act = [](ManualFixture &f) { f.press("entertainmentRow.switch"); },
                               .row = "entertainmentRow",
                               .view = "温差控制 0 | 功率控制 90/300/10 | 功率控制 60 | 1",
                               .commands = {"8200030100015a0a012c02003c00000000000000"},
                               .lastMode = 1},
                    ManualCase{.name = "pickingKindOneForThePumpShowsThreeFieldsAtOnce",
                               .advanced = true,
                               .act = [](ManualFixture &f) { f.pick("docRow.waterKind", 1); },
                               .row = "docRow",
                               .view = "温差控制 0 | 线性控制 0/0/0 | 功率控制 0 | 4",
                               .advancedAfter = true},
                    ManualCase{.name = "expertSwitchSendsTheEditedSet",
                               .advanced = true,
                               .act =
                                   [](ManualFixture &f) {
                                       // The fan kind is picked before its value is typed. Under
                                       // kind 3 "+500" is accepted, sign and all, although the
                                       // power kind refuses anything above 255, and the view keeps
                                       // the text as typed.
                                       f.pick("expertRow.controlType", 2);
                                       f.type("expertRow.coolingValue", "35");
                                       f.pick("expertRow.fanKind", 3);
                                       f.type("expertRow.fan.value", "+500");
                                       f.press("expertRow.switch");
                                   },
                               .row = "expertRow",
                               .view = "温度控制 35 | 功率控制 0 | 拟和制冷 +500 | 4",
                               .commands = {"830003022302000000000301f400000000000000"},
                               .lastMode = 2,
                               .advancedAfter = true},
                    ManualCase{.name = "expertReadSendsTheReadAndChangesNothing",
                               .act = [](ManualFixture &f) { f.press("expertRow.read"); },
                               .row = "expertRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 0 | 1",
                               .commands = {"830000"}},
                    ManualCase{.name = "notAnIntegerSendsNothing",
                               .act =
                                   [](ManualFixture &f) {
                                       // The dialog comes on pressing the switch. The text stays
                                       // as typed with its mark, nothing is sent and lastMode
                                       // remains 7.
                                       f.type("docRow.coolingValue", "2.5");
                                       f.press("docRow.switch");
                                   },
                               .row = "docRow",
                               .view = "温差控制 2.5! | 功率控制 0 | 功率控制 0 | 1",
                               .dialogs = {"请输入整数"}},
                    ManualCase{.name = "valueTheByteCannotHoldSendsNothing",
                               .act =
                                   [](ManualFixture &f) {
                                       // Both entries are out of range and both get marked, but
                                       // only one dialog appears. It names the pump although the
                                       // fan was typed first, so the message doesn't follow the
                                       // order of typing.
                                       f.type("docRow.fan.value", "256");
                                       f.type("docRow.pump.value", "-1");
                                       f.press("docRow.switch");
                                   },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 -1! | 功率控制 256! | 1",
                               .dialogs = {"水泵超出范围（0～255）"}},
                    ManualCase{.name = "correctedValueSendsAgain",
                               .act =
                                   [](ManualFixture &f) {
                                       // The first press is refused at 256, just past the limit;
                                       // the second goes through at 255, the highest value
                                       // allowed. Hence one dialog and one command, and the mark
                                       // is gone from the view.
                                       f.type("docRow.fan.value", "256");
                                       f.press("docRow.switch");
                                       f.type("docRow.fan.value", "255");
                                       f.press("docRow.switch");
                                   },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 255 | 1",
                               .commands = {"810003010002000000000200ff00000000000000"},
                               .lastMode = 0,
                               .dialogs = {"风扇超出范围（0～255）"}},
                    ManualCase{.name = "linearMaximumOutOfRangeSaysWhy",
                               .advanced = true,
                               .act =
                                   [](ManualFixture &f) {
                                       // Picking kind 1 comes first because it brings up the .max
                                       // field. The limit of 255 is for the maximum here; the
                                       // first case sends 300 as a linear value without complaint.
                                       f.pick("expertRow.fanKind", 1);
                                       f.type("expertRow.fan.max", "300");
                                       f.press("expertRow.switch");
                                   },
                               .row = "expertRow",
                               .view = "温差控制 0 | 功率控制 0 | 线性控制 300!/0/0 | 4",
                               .dialogs = {"风扇最大值超出范围（0～255）"},
                               .advancedAfter = true},
                    // The page is built again on a change of tab or language; an erased value stays erased.
                    ManualCase{.name = "erasedValueStaysErasedWhenThePageIsBuiltAgain",
                               .before = [](Global &g) { g.docAlgorithm.coolingValue = 35; },
                               .act =
                                   [](ManualFixture &f) {
                                       // The old page is destroyed before the new one is built, so
                                       // the erasure must survive outside the page. Were it lost,
                                       // the new page would show 35 from docAlgorithm and the
                                       // switch would send it.
                                       f.type("docRow.coolingValue", "");
                                       f.page.reset();
                                       f.open();
                                       f.press("docRow.switch");
                                   },
                               .row = "docRow",
                               .view = "温差控制 ! | 功率控制 0 | 功率控制 0 | 1",
                               .dialogs = {"请输入整数"}},
                    ManualCase{.name = "advancedRefusedWithoutSignIn",
                               .act = [](ManualFixture &f) { f.press("versionButton"); },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 0 | 1",
                               .dialogs = {"请先登录！"}},
                    ManualCase{.name = "advancedRefusedWithoutTheRight",
                               .control = 0,
                               .act = [](ManualFixture &f) { f.press("versionButton"); },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 0 | 1",
                               .dialogs = {"当前用户没有高级权限，请联系卖家！"}},
                    ManualCase{.name = "advancedGrantedOffersFourKindsAtOnce",
                               .control = 1,
                               .act = [](ManualFixture &f) { f.press("versionButton"); },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 0 | 4",
                               .advancedAfter = true},
                    ManualCase{.name = "simpleVersionNeedsNoCheck",
                               .advanced = true,
                               .act = [](ManualFixture &f) { f.press("versionButton"); },
                               .row = "docRow",
                               .view = "温差控制 0 | 功率控制 0 | 功率控制 0 | 1"},
                    ManualCase{.name = "valuesReadWhileAnotherTabWasSelectedShow",
                               .before =
                                   [](Global &g) {
                                       // Written straight into the shared set before the page
                                       // exists, as if an answer had arrived earlier. In the
                                       // simple version fan kind 1 is listed as 功率控制 but still
                                       // shows its three numbers, 100/1000/20.
                                       g.expertAlgorithm.controlType = 3;
                                       g.expertAlgorithm.coolingValue = 80;
                                       g.expertAlgorithm.fanKind = 1;
                                       g.expertAlgorithm.fanMax = 100;
                                       g.expertAlgorithm.fanMin = 20;
                                       g.expertAlgorithm.fanValue = 1000;
                                   },
                               .row = "expertRow",
                               .view = "功率控制 80 | 功率控制 0 | 功率控制 100/1000/20 | 1"},
                    ManualCase{.name = "theUnitsAnswerReplacesAnUnsetEntry",
                               .act =
                                   [](ManualFixture &f) {
                                       // A lone "-" is no integer, yet reading isn't held up by
                                       // it: the read goes out and no dialog appears.
                                       f.type("expertRow.coolingValue", "-");
                                       f.press("expertRow.read");
                                       Algorithm fromUnit;
                                       fromUnit.coolingValue = 12;
                                       fromUnit.fanValue = 40;
                                       // The event carries no values, so the shared set has to be
                                       // replaced before it is fired. The page then takes 12 and
                                       // 40 from there, and 12 takes the place of the unfinished
                                       // "-".
                                       Global::instance().expertAlgorithm = fromUnit;
                                       eventBus().fire(FanDataReadEvent{});
                                       f.drain();
                                   },
                               .row = "expertRow",
                               .view = "温差控制 12 | 功率控制 0 | 功率控制 40 | 1",
                               .commands = {"830000"}}),
    [](const testing::TestParamInfo<ManualCase> &info) { return info.param.name; });

// A plain TEST_F on the parameterised fixture: there is no case here, so GetParam() must not be
// called. Control 1 is the right that lets the button switch to the advanced version, and the flag
// is then read back from storage, not from Global.
TEST_F(ManualFixture, theAdvancedVersionIsSavedWithTheConfiguration)
{
    User user;
    user.control = 1;
    Global::instance().user = user;
    open();
    press("versionButton");
    drain();
    const auto stored = StorageManager::instance().getString("KConfig");
    // Both ASSERTs guard a dereference: the stored text may be absent, and it may not parse.
    ASSERT_TRUE(stored.has_value());
    const auto config = Config::fromJsonText(*stored);
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->manualControlIsAdvanced);
}

// "切换" and "读取" say what went out and what came back, in the page's language, and that nothing reached a
// unit when none is connected (the command still goes to the plug-in).
TEST_F(ManualFixture, switchAndReadSayWhatWasSentAndRead)
{
    // An empty unit stands for no connection. afterAnswer is compared only when answer is true, so
    // the other steps leave it out.
    struct Step {
        std::string lang;
        std::string unit; // connected name
        std::string button;
        QString toast;
        bool answer = false; // the unit's answer arrives afterwards
        QString afterAnswer;
    };
    const std::vector<Step> steps{
        {"zh", "ZelvoraSim-3", "docRow.switch", QStringLiteral("已发送文档模式参数并切换至文档模式")},
        {"zh", "", "docRow.switch", QStringLiteral("未连接设备，文档模式参数未送达")},
        {"zh", "ZelvoraSim-3", "expertRow.read", QStringLiteral("正在读取专家模式参数…"), true,
         QStringLiteral("已读取专家模式参数")},
        {"zh", "", "expertRow.read", QStringLiteral("未连接设备，无法读取专家模式参数")},
        {"en", "ZelvoraSim-3", "entertainmentRow.switch",
         QStringLiteral("Sent the Entertainment mode settings and switched to Entertainment mode")},
        {"en", "ZelvoraSim-3", "docRow.read", QStringLiteral("Reading the Document mode settings…"), true,
         QStringLiteral("Read the Document mode settings from the unit")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.lang + " " + step.button + " unit=" + step.unit);
        // Language and connection are set before open(), so each step's page is built with them
        // and no step depends on the one before.
        setLanguage(step.lang);
        Global::instance().blueConnectName = step.unit;
        open();
        press(step.button);
        // The same toast is kept and checked again after the answer, so its text is expected to
        // change in place instead of a second toast replacing it.
        const Toast *toast = Toast::current(page.get());
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->text(), step.toast);
        EXPECT_EQ(toast->accessibleName(), step.toast);
        if (step.answer) {
            eventBus().fire(FanDataReadEvent{});
            drain();
            EXPECT_EQ(toast->text(), step.afterAnswer);
            // A later status report is no answer to that read.
            eventBus().fire(FanDataReadEvent{});
            drain();
            EXPECT_EQ(toast->text(), step.afterAnswer);
        }
        // Destroys the page before the next step changes the language and the connected name, so
        // no old page reacts to them.
        page.reset();
    }
    // commands is not cleared between steps, so the total shows that each of the six sent exactly
    // one or made up for another, the two without a unit included.
    EXPECT_EQ(commands.size(), steps.size());
}

// Asked for the advanced version without an account, the notice offers the sign-in panel.
TEST_F(ManualFixture, signInNoticeOpensTheSignInPanel)
{
    // The opener holds a reference to this local, so it must be taken out again before the test
    // returns.
    int opened = 0;
    setSignInOpener([&] { ++opened; });
    open();
    press("versionButton");
    ASSERT_EQ(DialogTestSeam::shown().size(), 1u);
    EXPECT_EQ(DialogTestSeam::shown()[0].kind, "alterSignIn");
    EXPECT_EQ(DialogTestSeam::shown()[0].message, QStringLiteral("请先登录！"));
    EXPECT_EQ(DialogTestSeam::shown()[0].actions, (QStringList{QStringLiteral("取消"), QStringLiteral("登录")}));
    auto *dialog = page->findChild<QDialog *>(QStringLiteral("alterSignIn"));
    ASSERT_NE(dialog, nullptr);
    // click() triggers the button directly, with no mouse position or visible window needed.
    dialog->findChild<QPushButton *>(QStringLiteral("alterSignIn.signIn"))->click();
    drain();
    EXPECT_EQ(opened, 1);
    // The dialog must be gone from the page's children, not merely hidden, so the dialog pointer
    // must not be used after the drain.
    EXPECT_EQ(page->findChild<QDialog *>(QStringLiteral("alterSignIn")), nullptr);
    setSignInOpener({});
}

} // namespace
