// The short confirmation: over the window, replaced by the next one, gone after its time, never in the way.
#include "app/ui/components/Toast.h"

#include "tests/app/ui/UiTestSupport.h"
#include "tests/fakes/ManualAnimationDriver.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace
{

TEST_F(UiTest, ToastShowsOverTheWindowAndFadesWithoutTakingTheFocus)
{
    ManualAnimationDriver clock;
    QWidget window;
    window.resize(840, 720);
    auto *column = new QVBoxLayout(&window);
    auto *inner = new QWidget(&window);
    auto *edit = new QLineEdit(inner);
    column->addWidget(inner);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    Toast *toast = Toast::show(edit, QStringLiteral("已应用"));
    ASSERT_NE(toast, nullptr);
    drain(); // animations start a couple of turns of the loop later
    EXPECT_EQ(toast->parentWidget(), &window);
    EXPECT_EQ(Toast::current(inner), toast);
    EXPECT_EQ(toast->accessibleName(), QStringLiteral("已应用"));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window.rect().contains(toast->geometry())) << "inside the window";

    clock.advanceBy(Toast::kShowMs - 100);
    EXPECT_TRUE(toast->isVisible());
    // The next message takes the place of the shown one and starts its time again.
    EXPECT_EQ(Toast::show(&window, QStringLiteral("已保存")), toast);
    EXPECT_EQ(toast->text(), QStringLiteral("已保存"));
    drain();
    clock.advanceBy(Toast::kShowMs - 100);
    EXPECT_TRUE(toast->isVisible());
    clock.advanceBy(Toast::kFadeMs / 2 + 100);
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(toast->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_LT(opacity->opacity(), 1.0) << "fading";
    EXPECT_GT(opacity->opacity(), 0.0);
    clock.advanceBy(Toast::kFadeMs);
    EXPECT_FALSE(toast->isVisible());
    EXPECT_EQ(Toast::current(&window), nullptr);
}

} // namespace
