// The live cards' shared frame and graph grid.
#include "core/DemandFlags.h"
#include "ui/LiveGraphStyle.h"
#include "ui/MonitorCard.h"
#include "ui/Palette.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The count starts at zero so that exact totals can be checked: one step for each real change of
// the page's demand, none for a repeated show or hide.
struct Service : DemandFlags {
    int updates = 0;
    void updateMonitoring() override { ++updates; }
};

struct HookedCard : MonitorCard {
    HookedCard(DemandFlags* demand, QStringList& log)
        : MonitorCard(QStringLiteral("Live"), QStringLiteral("cpu"), Palette::blue(), 16, demand),
          log_(log) {}
    // The call has to be made here: once the base destructor runs, virtual calls no longer reach
    // this class and disappeared() would not be logged.
    ~HookedCard() override { leaveScreen(); }
    void appeared() override { log_ << QStringLiteral("appeared"); }
    void disappeared() override { log_ << QStringLiteral("disappeared"); }
    // A reference, so the list must outlive the card, whose destructor still writes to it.
    QStringList& log_;
};

TEST(MonitorCard, HoldsThePageDemandExactlyWhileOnScreen) {
    Service service;
    service.setMenuBarActive(true);
    QStringList log;
    auto card = std::make_unique<HookedCard>(&service, log);
    EXPECT_FALSE(service.pageActive());

    card->show();
    EXPECT_TRUE(service.pageActive());
    EXPECT_EQ(service.updates, 1);
    card->show();  // already shown: nothing new
    EXPECT_EQ(service.updates, 1);

    card->hide();
    EXPECT_FALSE(service.pageActive());
    EXPECT_TRUE(service.menuBarActive());  // another consumer's flag is left alone
    EXPECT_EQ(service.updates, 2);
    card->hide();
    EXPECT_EQ(service.updates, 2);

    card->show();
    card.reset();  // destroyed while shown: leaves the screen once
    EXPECT_FALSE(service.pageActive());
    // Two more since the last check: 3 for the show, 4 for the destruction.
    EXPECT_EQ(service.updates, 4);
    EXPECT_EQ(log, (QStringList{"appeared", "disappeared", "appeared", "disappeared"}));
}

TEST(MonitorCard, WithoutAServiceOnlyTellsItsSubclass) {
    QStringList log;
    {
        // The inner scope destroys the card before the log is compared.
        HookedCard card(nullptr, log);
        card.show();
    }
    EXPECT_EQ(log, (QStringList{"appeared", "disappeared"}));
}

TEST(MonitorCard, DestroyedWhileShownWithoutHooksStillDropsTheDemand) {
    Service service;
    auto* card = new MonitorCard(QStringLiteral("Live"), QStringLiteral("cpu"), Palette::blue(), 16,
                                 &service);
    card->show();
    // Checked first, because the last expectation would prove nothing if the demand had never been
    // raised.
    ASSERT_TRUE(service.pageActive());
    delete card;
    EXPECT_FALSE(service.pageActive());
}

TEST(LiveGraphGrid, ThreeHorizontalLinesOnly) {
    // The quarter lines run from the bottom up, as y grows downwards; the edges at 0 and 160 get
    // none.
    EXPECT_EQ(LiveGraphStyle::gridlineYs(160), (QList<qreal>{120, 80, 40}));
    QImage image(40, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter must end before the pixels are read, hence the scope.
        QPainter p(&image);
        LiveGraphStyle::gridlineRenderer(p, QSizeF(40, 100));
    }
    QList<int> lit;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(20, y)) > 0) lit.append(y);
    // A 1 px line centred on y covers the row below y (y .. y+1) when y is whole.
    for (int y : {25, 50, 75}) EXPECT_TRUE(lit.contains(y) || lit.contains(y - 1)) << y;
    // Three lines of at most two rows each, since a line may straddle a row boundary.
    EXPECT_LE(lit.size(), 6);
    EXPECT_GT(qAlpha(image.pixel(0, lit.first())), 0);  // full width
    EXPECT_GT(qAlpha(image.pixel(39, lit.first())), 0);
    EXPECT_LT(qAlpha(image.pixel(20, lit.first())), 80);  // faint
}

}  // namespace
