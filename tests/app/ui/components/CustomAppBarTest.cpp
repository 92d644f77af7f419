// The header band is exactly its preferred height and as wide as its page.
#include "app/ui/components/CustomAppBar.h"

#include "tests/app/ui/UiTestSupport.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Puts a CustomAppBar above a stretching body in an 840 x 500 page and checks that the band takes
// its full preferred height and the page's whole width. The parameterised test runs once per
// BandCase row, with a child widget or with none, and the values at the end name the rows. A
// separate test measures the ready-made blank bar without any page or layout.
struct BandCase {
    const char *name;
    int preferredHeight;
    bool withChild;
};

class AppBarCases : public UiTest, public ::testing::WithParamInterface<BandCase>
{
};

TEST_P(AppBarCases, OccupiesItsPreferredHeightAcrossThePage)
{
    const BandCase &c = GetParam();
    QWidget page;
    page.resize(840, 500);
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *child = c.withChild ? new QPushButton(QStringLiteral("×")) : nullptr;
    auto *bar = new CustomAppBar(child, c.preferredHeight, &page);
    auto *body = new QWidget(&page);
    // The bar goes in without stretch and the body with stretch 1, so spare height must go to the
    // body: a 40-high bar leaves the body starting at y 40.
    column->addWidget(bar);
    column->addWidget(body, 1);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 840, c.preferredHeight));
    EXPECT_EQ(body->y(), c.preferredHeight);
    if (child) {
        EXPECT_EQ(child->parentWidget(), bar);
        EXPECT_TRUE(child->isVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(AppBar, AppBarCases,
                         ::testing::Values(BandCase{"BlankBand", CustomAppBar::kBlankBandHeight, true},
                                           BandCase{"CloseRow", CustomAppBar::kCloseRowHeight, true},
                                           BandCase{"NoChild", 40, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UiTest, BlankAppBarLeavesA98BandWithA20Child)
{
    // The bar has no parent here, so the unique_ptr is what deletes it.
    std::unique_ptr<CustomAppBar> bar(CustomAppBar::blank());
    EXPECT_EQ(bar->preferredHeight(), 98);
    EXPECT_EQ(bar->height(), 98);
    ASSERT_NE(bar->child(), nullptr);
    EXPECT_EQ(bar->child()->height(), 20);
}

} // namespace
