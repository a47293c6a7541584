/*
 * Checks that Action limits its type in the constructor and in setType(), lives no longer than its
 * origin, and keeps its data when its type changes.
 */
#include "orvanetv/action.h"

#include <QPointer>

#include <gtest/gtest.h>

TEST(Action, TypesAtOrAboveTheLimitBecomeNoAction)
{
    // 59 is the highest type kept; 60 and above are stored as 0.
    const struct { int given; int stored; } cases[] = {
        {0, 0}, {1, 1}, {29, 29}, {58, 58}, {59, 59}, {60, 0}, {61, 0}, {1000, 0},
    };
    QObject origin;
    for (const auto &c : cases) {
        Action made(&origin, c.given);
        EXPECT_EQ(made.type(), c.stored) << "constructed with " << c.given;
        Action changed(&origin, Action::PLAY);
        changed.setType(c.given);
        EXPECT_EQ(changed.type(), c.stored) << "set to " << c.given;
    }
}

TEST(Action, OriginIsParentAndFreesForgottenActions)
{
    auto *origin = new QObject();
    QPointer<Action> action = new Action(origin, Action::SET_VOLUME, 42);
    EXPECT_EQ(action->origin(), origin);
    EXPECT_EQ(action->parent(), origin);
    EXPECT_EQ(action->data().toInt(), 42);
    EXPECT_EQ(action->mediaObject(), nullptr);
    EXPECT_EQ(action->mediaList(), nullptr);
    // Qt deletes children with their parent, and the QPointer then reads as null.
    delete origin;
    EXPECT_TRUE(action.isNull());
}

TEST(Action, ConsumedActionKeepsItsPayload)
{
    QObject origin;
    Action action(&origin, Action::NUMERIC_INPUT, 7);
    action.setType(Action::NO_ACTION);
    EXPECT_EQ(action.type(), Action::NO_ACTION);
    EXPECT_EQ(action.data().toInt(), 7);
    // Without a data argument the action holds an invalid QVariant.
    EXPECT_FALSE(Action(&origin, Action::BACK).data().isValid());
}
