/*
 * Checks who frees a list's items and when, what look-ups return for missing entries, how the list
 * lock behaves across threads, and how bit masks of 8, 16 and 32 bits treat their edges. The list
 * tests share a fixture that zeroes the count of live Tracked instances before the body and
 * expects zero after it, so a leaked item fails its test. Between steps the bodies read the same
 * counter to see which call freed something. Instances on the stack count as well, so expected
 * numbers include them. The bit mask test needs no fixture.
 */
#include "foundation/KEZBitMask.h"
#include "foundation/KEZLists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace zul;

namespace {

// Counts live instances, so a test sees exactly what a list freed.
struct Tracked {
    // Implicit copies would bypass this constructor and yet lower Live in the destructor, so the
    // tests hand instances around by pointer.
    explicit Tracked(int id = 0) : Id(id) { ++Live; }
    ~Tracked() { --Live; }
    int ID() const { return Id; }
    int Id;
    // Atomic because the writer threads of one test create and free instances at the same time.
    static inline std::atomic<int> Live{0};
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::Live = 0; }
    // Runs after the test body has returned, so its local lists and instances are already
    // destroyed when the count is compared.
    void TearDown() override { EXPECT_EQ(Tracked::Live, 0); }
};

} // namespace

TEST_F(ListTest, OwningListFreesWhatLeavesIt)
{
    // On the heap, so that the test chooses when the list dies and can still count afterwards.
    auto *list = new TKEZSyncObjectList<Tracked>(true);
    Tracked *a = new Tracked(1);
    EXPECT_EQ(list->Add(a), 0);
    EXPECT_EQ(list->Add(std::make_unique<Tracked>(2)), 1);
    Tracked *c = new Tracked(3);
    list->Add(c);
    list->Add(new Tracked(4));
    EXPECT_EQ(Tracked::Live, 4);

    // With four items the valid indexes are 0 to 3. Both -1 and 4 lie just outside and must change
    // nothing.
    list->Delete(-1);
    list->Delete(list->Count());
    EXPECT_EQ(list->Count(), 4);

    // Lives on the stack and is not in the list, so Remove must report -1 and leave it alone. It
    // raises the count from 4 to 5.
    Tracked outsider;
    EXPECT_EQ(list->Remove(&outsider), -1);
    EXPECT_EQ(list->IndexOf(&outsider), -1);
    EXPECT_EQ(Tracked::Live, 5);

    EXPECT_EQ(list->IndexOf(c), 2);
    // Remove returns the index the item had. The list is now a, 2, 4.
    EXPECT_EQ(list->Remove(c), 2); // freed
    EXPECT_EQ(Tracked::Live, 4);
    // The list shrinks to 2, 4. With the outsider that makes three live instances.
    list->Delete(0);               // a freed
    EXPECT_EQ(list->Items(0)->Id, 2);
    EXPECT_EQ(list->Items(5), nullptr);
    EXPECT_EQ(Tracked::Live, 3);

    delete list; // frees the two left
    EXPECT_EQ(Tracked::Live, 1);
}

TEST_F(ListTest, OwningListDestructionAndClearFreeEverything)
{
    {
        TKEZSyncObjectList<Tracked> list(true);
        for (int i = 0; i < 3; ++i)
            list.Add(new Tracked(i));
        EXPECT_EQ(Tracked::Live, 3);
    }
    EXPECT_EQ(Tracked::Live, 0);

    TKEZSyncObjectList<Tracked> list(true);
    list.Add(new Tracked);
    list.Add(new Tracked);
    // Clear has to free the items itself: the count is checked while the list still exists.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Tracked::Live, 0);
}

TEST_F(ListTest, NonOwningListFreesNothing)
{
    Tracked a(1), b(2);
    {
        // The items are stack objects, so a delete by Remove, Delete, Clear or the destructor
        // would be invalid.
        TKEZSyncObjectList<Tracked> list(false);
        list.Add(&a);
        list.Add(&b);
        // The list is a, b, a. Removing a takes index 0 and leaves b, a, which is why a is found
        // at 1 next.
        list.Add(&a);
        EXPECT_EQ(list.Remove(&a), 0); // the first occurrence
        EXPECT_EQ(list.IndexOf(&a), 1);
        list.Delete(0);
        list.Clear();
        // Leaves an item in the list so that the destructor, too, meets something it must not
        // free.
        list.Add(&b);
    }
    EXPECT_EQ(Tracked::Live, 2);
}

TEST_F(ListTest, SharedListItemOutlivesItsRemoval)
{
    TKEZSyncSharedList<Tracked> list;
    list.Add(std::make_shared<Tracked>(7));
    list.Add(std::make_shared<Tracked>(8));
    // A second owner of item 7. Clear drops the list's handles, so 8 is freed and 7 stays: one
    // live instance.
    std::shared_ptr<Tracked> held = list.Items(0);
    EXPECT_EQ(list.IndexOf(held.get()), 0);
    list.Clear();
    EXPECT_EQ(Tracked::Live, 1);
    EXPECT_EQ(held->Id, 7);
}

TEST_F(ListTest, FindByIDTakesTheFirstOrTheLastMatchAndSkipsEmptyHandles)
{
    TKEZSyncSharedList<Tracked> shared;
    auto first = std::make_shared<Tracked>(1), last = std::make_shared<Tracked>(1);
    // Empty handles stand at both ends, so the forward and the backward search each meet one
    // before reaching a match.
    shared.Add(nullptr);
    shared.Add(first);
    shared.Add(std::make_shared<Tracked>(2));
    shared.Add(last);
    shared.Add(nullptr);
    EXPECT_EQ(shared.FindByID(1), first);
    EXPECT_EQ(shared.FindByID(1, true), last);
    EXPECT_EQ(shared.FindByID(2)->Id, 2);
    EXPECT_EQ(shared.FindByID(3), nullptr);

    TKEZSyncObjectList<Tracked> owned(true);
    owned.Add(new Tracked(4));
    EXPECT_EQ(owned.FindByID(4)->Id, 4);
    EXPECT_EQ(owned.FindByID(5), nullptr);
}

TEST_F(ListTest, LockIsReentrantAndGuardReleasesOnThrow)
{
    TKEZSyncObjectList<Tracked> list(true);
    try {
        TKEZListLock lock(list);
        list.Add(new Tracked(1)); // locks again on the same thread
        // Nests one level deeper than the guard. Unlock must undo just this level, and the guard's
        // own level is released when the throw unwinds the block.
        list.Lock();
        // Empties the list again, so the single item counted at the end can only come from the
        // other thread.
        list.Remove(list.Items(0));
        list.Unlock();
        throw std::runtime_error("walk failed");
    } catch (const std::runtime_error &) {
    }
    // Another thread gets the lock, so the guard let it go.
    std::async(std::launch::async, [&] { list.Add(new Tracked(2)); }).get();
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ListTest, WritersAndAGuardedReaderShareOneList)
{
    TKEZSyncObjectList<Tracked> list(true);
    std::atomic<bool> done{false};
    std::atomic<int> walks{0};
    std::thread reader([&] {
        // Tests the flag after the walk, so at least one walk happens even if the writers finish
        // first.
        do {
            // Held for the whole walk and the comparison with Count. Each item has Id 1, so the
            // sum equals the number of items, provided no writer gets in between.
            TKEZListLock lock(list);
            int sum = 0;
            for (Tracked *t : list)
                sum += t->Id; // an item freed under the walk would show here
            EXPECT_EQ(sum, list.Count());
            ++walks;
        } while (!done);
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto *t = new Tracked(1);
                list.Add(t);
                // Other writers shift the positions, so the index is not predictable. It cannot be
                // -1, because each writer removes just the items it added.
                EXPECT_GE(list.Remove(t), 0);
            }
        });
    }
    for (auto &t : writers)
        t.join();
    done = true;
    reader.join();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_GT(walks, 0);
}

TEST_F(ListTest, HashedStringListLooksUpIgnoringCaseAndOwnsObjects)
{
    // Filled below to Alice 0, bob 1, ALICE 2, carol 3. Names that differ only in case share a
    // look-up, and the lowest index wins.
    TKEZSyncHashedStringList<Tracked> list;
    list.AddObject("Alice", new Tracked(1));
    list.AddObject("bob", std::make_unique<Tracked>(2));
    list.AddObject("ALICE", new Tracked(3)); // not de-duplicated
    list.Add("carol");                       // no object

    EXPECT_EQ(list.IndexOf("alice"), 0);
    EXPECT_EQ(list.IndexOf("BOB"), 1);
    EXPECT_EQ(list.IndexOf("dave"), -1);
    // A null result covers two cases: an entry without an object, and a name that is not in the
    // list.
    EXPECT_EQ(list.ObjectOf("Carol"), nullptr);
    EXPECT_EQ(list.ObjectOf("dave"), nullptr);

    // After a deletion the look-up follows the shifted entries.
    Tracked *first = list.Objects(0);
    // Removes the entry together with its object. What remains is bob 0, ALICE 1, carol 2, so Eve
    // is appended at 3.
    list.DeleteByObject(first);
    EXPECT_EQ(Tracked::Live, 2);
    EXPECT_EQ(list.IndexOf("alice"), 1);
    EXPECT_EQ(list.ObjectOf("Alice")->Id, 3);
    EXPECT_EQ(list.IndexOf("bob"), 0);
    list.AddObject("Eve", new Tracked(4));
    EXPECT_EQ(list.IndexOf("eve"), 3);
    EXPECT_EQ(list.Strings(3), "Eve");

    Tracked outsider;
    list.DeleteByObject(&outsider); // nothing
    list.Delete(-1);
    list.Delete(list.Count());
    EXPECT_EQ(list.Count(), 4);
    // Objects 2, 3 and 4 plus the outsider; carol has none.
    EXPECT_EQ(Tracked::Live, 4);

    list.Clear();
    EXPECT_EQ(Tracked::Live, 1);
    EXPECT_EQ(list.IndexOf("eve"), -1);
    list.AddObject("x", new Tracked);
    {
        // Keeps the pointer from ObjectOf valid until DeleteByObject has used it, since no other
        // thread can change the list in between.
        TKEZListLock lock(list); // DeleteByObject locks again on the same thread
        list.DeleteByObject(list.ObjectOf("X"));
    }
    EXPECT_EQ(Tracked::Live, 1);
}

TEST(BitMask, WidthsAndBits)
{
    struct Case { int width; bool allOn; uint32_t value; } cases[] = {
        {8, false, 0}, {8, true, 255}, {16, false, 0}, {16, true, 65535}, {32, false, 0}, {32, true, 4294967295u},
    };
    for (const auto &c : cases) {
        TKEZBitMask8 m8(c.allOn);
        TKEZBitMask16 m16(c.allOn);
        TKEZBitMask32 m32(c.allOn);
        // Size, GetBit and SetBit are reached through the base class, while Value is read from the
        // concrete mask. The casts give the conditional operands a common type.
        TKEZBitMask &m = c.width == 8 ? static_cast<TKEZBitMask &>(m8)
                       : c.width == 16 ? static_cast<TKEZBitMask &>(m16) : m32;
        uint32_t value = c.width == 8 ? m8.Value() : c.width == 16 ? m16.Value() : m32.Value();
        EXPECT_EQ(value, c.value) << c.width;
        EXPECT_EQ(m.Size(), c.width);
        EXPECT_EQ(m.GetBit(c.width - 1), c.allOn);
        EXPECT_FALSE(m.GetBit(c.width));
        EXPECT_FALSE(m.GetBit(-1));
        // Writes the opposite of the current bits, so a write that landed anywhere would show: an
        // 8-bit mask of 255 must still be 255 after clearing bit 8.
        m.SetBit(c.width, !c.allOn);
        m.SetBit(-1, !c.allOn);
        m.SetBit(99, !c.allOn);
        value = c.width == 8 ? m8.Value() : c.width == 16 ? m16.Value() : m32.Value();
        EXPECT_EQ(value, c.value) << c.width;
    }

    TKEZBitMask8 m8;
    m8.SetBit(3, true);
    EXPECT_EQ(m8.Value(), 8);
    m8.SetBit(3, false);
    EXPECT_EQ(m8.Value(), 0);

    TKEZBitMask16 m16;
    // 0x8001 sets just the highest and the lowest of the 16 bits, which pins down the bit order at
    // both ends.
    m16.SetValue(0x8001);
    EXPECT_TRUE(m16.GetBit(15));
    EXPECT_TRUE(m16.GetBit(0));
    EXPECT_FALSE(m16.GetBit(1));
    m16.TurnAllOn();
    EXPECT_EQ(m16.Value(), 65535);
    m16.Clear();
    EXPECT_EQ(m16.Value(), 0);

    TKEZBitMask32 m32;
    m32.SetBit(31, true);
    EXPECT_EQ(m32.Value(), 0x80000000u);
}
