// The sprite list through the system calls: creation and its argument rules, the reports for
// handles that are not sprites, hiding, priority groups, release and permanence.
#include <gtest/gtest.h>

#include "sprite/sprite_test_util.h"

namespace tavrin::test {
namespace {

TEST(SpriteCalls, CreationTakesOneFiveOrSixArgumentsAndRaisesEmptySizes) {
    SpriteFixture f;
    PageId page = f.solid(50, 40, 0x0000FF);

    // With only a page, the sprite shows the whole 50 x 40 page, draws to the screen and stays
    // unplaced until sprite_move gives it a position.
    Sprite& whole = f.sprite(f.call("sprite_create", {int32_t(page)}));
    EXPECT_EQ(whole.width, 50);
    EXPECT_EQ(whole.height, 40);
    EXPECT_EQ(whole.x, kUnplaced) << "not placed until moved";
    EXPECT_EQ(whole.destination, f.sprites.screen());
    EXPECT_TRUE(f.h.platform.boxes.empty());

    // Three arguments are none of the accepted counts: the call reports but still makes a sprite
    // of the whole page.
    Sprite& three = f.sprite(f.call("sprite_create", {int32_t(page), 5, 6}));
    EXPECT_TRUE(f.reported("sprite_create : パラメータは１個か５個か６個(_no, _x, _y, _xl, _y, _topage)のどれかにして下さい"));
    EXPECT_EQ(three.width, 50) << "too few arguments show the whole page";

    // A zero width is reported and raised to 1, while the height of 7 and the source x of 1 are
    // kept as given.
    Sprite& thin = f.sprite(f.call("sprite_create", {int32_t(page), 1, 2, 0, 7}));
    EXPECT_TRUE(f.reported("sprite_create : 大きさが０以下のスプライトは作成できません"));
    EXPECT_EQ(thin.width, 1);
    EXPECT_EQ(thin.height, 7);
    EXPECT_EQ(thin.source_x, 1);

    // A missing source page or a missing destination page makes no sprite and returns 0.
    EXPECT_EQ(f.call("sprite_create", {12345}), 0);
    EXPECT_TRUE(f.reported("sprite_create : ページが存在しません"));
    EXPECT_EQ(f.call("sprite_create", {int32_t(page), 0, 0, 5, 5, 999}), 0);
    EXPECT_TRUE(f.reported("sprite_create : 転送先ページが存在しません"));

    // A new sprite lies above every older one.
    EXPECT_EQ(f.sprites.head(), &thin);
    EXPECT_EQ(f.sprites.tail(), &whole);
}

TEST(SpriteCalls, ReleasedHandlesAreReportedByEveryCallButIsExist) {
    SpriteFixture f;
    PageId page = f.solid(8, 8, 0);
    int32_t id = f.call("sprite_create", {int32_t(page)});
    f.call("sprite_release", {id});
    f.h.platform.boxes.clear();
    // sprite_is_exist is the only call here that answers 0 for a released handle without a report.
    EXPECT_EQ(f.call("sprite_is_exist", {id}), 0);
    EXPECT_TRUE(f.h.platform.boxes.empty()) << "sprite_is_exist never reports";

    struct Case {
        const char* call;
        std::vector<Arg> args;
        const char* message;
    };
    // Each message begins with the name as the call itself spells it, which can differ from the
    // script name (sprite_get_page, sprite_is_move) and in the spacing before the colon.
    const Case cases[] = {
        {"sprite_release", {id}, "sprite_release : スプライトが存在しません"},
        {"sprite_push", {id}, "sprite_push: スプライトが存在しません"},
        {"sprite_pop", {id}, "sprite_pop: スプライトが存在しません"},
        {"sprite_clip", {id, 0, 0, 1, 1}, "sprite_clip: スプライトが存在しません"},
        {"sprite_paste", {id, int32_t(page)}, "sprite_paste : スプライトが存在しません"},
        {"sprite_page_auto_release", {id}, "sprite_page_auto_release : スプライトが存在しません"},
        {"sprite_priority_high", {id}, "sprite_priority_high : 第１パラメータのスプライトが存在しません"},
        {"sprite_priority_low_single", {id}, "sprite_priority_low_single : 第１パラメータのスプライトが存在しません"},
        {"sprite_get_page", {id}, "ps_sprite_get_page: スプライトが存在しません"},
        {"sprite_len_x", {id}, "sprite_len_x : スプライトが存在しません"},
        {"sprite_move", {id, 1, 1}, "sprite_move : スプライトが存在しません"},
        {"sprite_move_wait", {id}, "sprite_move_wait : スプライトが存在しません"},
        {"sprite_is_move", {id}, "is_sprite_move : スプライトが存在しません"},
        {"sprite_get_pos_y", {id}, "sprite_get_pos_y : スプライトが存在しません"},
        {"sprite_alfa_set", {id, 3}, "sprite_alfa_set : スプライトが存在しません"},
        {"sprite_animate_define", {id, 0, 10}, "sprite_animate_define : スプライトが存在しません"},
    };
    // Every case must return 0 and show exactly one report containing its message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        f.h.platform.boxes.clear();
        EXPECT_EQ(f.call(c.call, c.args), 0);
        ASSERT_EQ(f.h.platform.boxes.size(), 1u);
        EXPECT_NE(f.last_box().find(sj(c.message)), std::string::npos);
    }
    // A foreign handle (a page's) is not a sprite either.
    f.h.platform.boxes.clear();
    // A page handle given where a sprite is expected is reported like a released one.
    f.call("sprite_len_y", {int32_t(page)});
    EXPECT_TRUE(f.reported("sprite_len_y : スプライトが存在しません"));
}

TEST(SpriteCalls, PushesNestAndPopsStopAtZero) {
    SpriteFixture f;
    int32_t id = f.call("sprite_create", {int32_t(f.solid(8, 8, 0))});
    // The push with the id and the push without arguments each lower hide_counter by one, here to
    // -2, so the argument-less form counts for this sprite too.
    f.call("sprite_push", {id});
    f.call("sprite_push", {});
    EXPECT_EQ(f.sprite(id).hide_counter, -2);
    f.call("sprite_pop", {id});
    EXPECT_TRUE(f.sprite(id).hidden()) << "two pushes need two pops";
    // After pop(id) and pop() the counter is back at 0; the last pop leaves it there rather than
    // going above zero.
    f.call("sprite_pop", {});
    f.call("sprite_pop", {id});
    EXPECT_EQ(f.sprite(id).hide_counter, 0);
}

// The order of the list, top to bottom, as sprite ids.
std::vector<SpriteId> order(Sprites& sprites) {
    // Follows next from head() to the end, so the first id is the top of the list.
    std::vector<SpriteId> ids;
    for (Sprite* s = sprites.head(); s; s = s->next) ids.push_back(s->id);
    return ids;
}

TEST(SpriteCalls, PriorityMovesPlaceNextToTheReferenceGroup) {
    SpriteFixture f;
    int32_t page = int32_t(f.solid(4, 4, 0));
    SpriteId b = f.call("sprite_create", {page});
    SpriteId a = f.call("sprite_create", {page});
    SpriteId r = f.call("sprite_create", {page});
    SpriteId top = f.call("sprite_create", {page});
    SpriteId s = f.call("sprite_create", {page});
    // R, A, B form one group (R on top): A and B join R's group below it.
    f.call("sprite_priority_low_single", {int32_t(a), int32_t(r)});
    f.call("sprite_priority_low_single", {int32_t(b), int32_t(a)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{s, top, r, a, b}));

    // low with a reference goes below the last member of r's group, b, not directly below r, and s
    // joins that group.
    f.call("sprite_priority_low", {int32_t(s), int32_t(r)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{top, r, a, b, s})) << "below the whole run of R's group";
    EXPECT_EQ(f.sprite(s).group, f.sprite(r).group);

    // high with b as reference goes above the top of b's run, r; top is already there, so nothing
    // moves.
    f.call("sprite_priority_high", {int32_t(top), int32_t(b)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{top, r, a, b, s})) << "above the run that B belongs to";
    // The single form places top directly above b itself, inside the run.
    f.call("sprite_priority_high_single", {int32_t(top), int32_t(b)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{r, a, top, b, s}));
    // Without a reference, low sends r to the very bottom.
    f.call("sprite_priority_low", {int32_t(r)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{a, top, b, s, r}));
    f.call("sprite_priority_high", {int32_t(r), int32_t(r)});
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{a, top, b, s, r})) << "next to itself: unchanged";
    // A missing second sprite is reported and the order stays as it was.
    f.call("sprite_priority_high", {int32_t(r), 777});
    EXPECT_TRUE(f.reported("sprite_priority_high : 第２パラメータのスプライトが存在しません"));
    EXPECT_EQ(order(f.sprites), (std::vector<SpriteId>{a, top, b, s, r})) << "a missing reference moves nothing";
}

TEST(SpriteCalls, ReleaseTakesOwnedPagesButNotProtectedOnes) {
    SpriteFixture f;
    PageId owned = f.solid(4, 4, 0), kept = f.solid(4, 4, 0);
    int32_t s1 = f.call("sprite_create", {int32_t(owned)});
    int32_t s2 = f.call("sprite_create", {int32_t(kept)});
    f.call("sprite_page_auto_release", {s1});
    f.call("sprite_page_auto_release", {s2});
    // Protection outweighs the auto-release flag: releasing s2 leaves kept alive, while releasing
    // s1 takes owned with it.
    f.e.graphics.find_page(kept)->is_protected = true;
    f.call("sprite_release", {s1});
    f.call("sprite_release", {s2});
    EXPECT_FALSE(f.e.graphics.pages.is_page(owned));
    EXPECT_TRUE(f.e.graphics.pages.is_page(kept));
    EXPECT_EQ(f.sprites.count(), 0u);
}

TEST(SpriteCalls, PermanentSpritesSurviveReleaseAndReset) {
    SpriteFixture f;
    PageId page = f.solid(4, 4, 0);
    int32_t permanent = f.call("sprite_create", {int32_t(page)});
    // Only sprites that exist at this point become permanent; the sprite made afterwards stays
    // temporary.
    f.sprites.mark_permanent_all();
    PageId later = f.solid(4, 4, 0);
    int32_t temporary = f.call("sprite_create", {int32_t(later)});
    f.call("sprite_move", {permanent, 3, 3});
    // sprite_release does nothing to a permanent sprite, which still exists afterwards.
    f.call("sprite_release", {permanent});
    EXPECT_EQ(f.call("sprite_is_exist", {permanent}), 1);

    // The reset removes the temporary sprite and releases its unprotected page, keeps the
    // permanent sprite with its page and the screen, and unplaces the survivor.
    f.sprites.reset_all();
    EXPECT_EQ(f.call("sprite_is_exist", {permanent}), 1);
    EXPECT_EQ(f.call("sprite_is_exist", {temporary}), 0);
    EXPECT_EQ(f.sprite(permanent).x, kUnplaced) << "the reset unplaces every sprite";
    EXPECT_TRUE(f.e.graphics.pages.is_page(page));
    EXPECT_FALSE(f.e.graphics.pages.is_page(later)) << "unprotected pages go with the reset";
    EXPECT_TRUE(f.e.graphics.pages.is_page(f.sprites.screen()));
}

TEST(SpriteCalls, PagesShownBySpritesCannotBeReleased) {
    SpriteFixture f;
    PageId page = f.solid(4, 4, 0);
    int32_t id = f.call("sprite_create", {int32_t(page)});
    // The page is still shown by a sprite, so this release leaves it; after the sprite is gone the
    // same call removes it.
    f.call("page_release", {int32_t(page)});
    EXPECT_TRUE(f.e.graphics.pages.is_page(page));
    f.call("sprite_release", {id});
    f.call("page_release", {int32_t(page)});
    EXPECT_FALSE(f.e.graphics.pages.is_page(page));
}

TEST(SpriteCalls, GetAlfapageTakesASpriteForItsPage) {
    SpriteFixture f;
    int32_t page = f.call("page_create_withalfa", {8, 8});
    int32_t id = f.call("sprite_create", {page});
    // Sprite and page handles come from separate ranges here, so get_alfapage can tell a sprite
    // from a page and use the sprite's source page.
    EXPECT_NE(id, page) << "sprite and page handles never coincide";
    EXPECT_EQ(f.call("get_alfapage", {id}), f.call("get_alfapage", {page}));
    EXPECT_NE(f.call("get_alfapage", {id}), 0);
}

} // namespace
} // namespace tavrin::test
