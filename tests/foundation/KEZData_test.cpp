/*
 * Checks a JSON tree whose nodes read and write one shared value: a child fetched by key or index
 * is a view into its parent, so a write through it appears in the parent's text. The tests cover
 * conversions between kinds, what a read leaves untouched and a write creates, and how child nodes
 * stay with their elements when others are deleted or replaced. The last ones cover malformed
 * text, empty values and files. Most checks compare the whole JSON text, which also catches
 * changes to neighbouring members.
 */
#include "foundation/KEZData.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace zul;

TEST(KEZData, NewNodeAndMissingKeys)
{
    TKEZData d;
    EXPECT_EQ(d.AsJSON(), "{}");
    EXPECT_EQ(d.Count(), 0);
    EXPECT_FALSE(d.IsArray());
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(d.GetStringValue("Name"), "");
    EXPECT_EQ(d.GetIntValue("Name"), 0);
    EXPECT_EQ(d.GetInt64Value("Name"), 0);
    EXPECT_FALSE(d.GetBoolValue("Name"));
    EXPECT_EQ(d.GetFloatValue("Name"), 0.0);
    EXPECT_EQ(d.GetDateTimeValue("Name"), 0.0);
    EXPECT_FALSE(d.KeyExists("Name"));
    // The typed reads above returned defaults without adding the key they asked for.
    EXPECT_EQ(d.AsJSON(), "{}");
    EXPECT_EQ(d.GetItem(0), nullptr); // not an array
}

TEST(KEZData, ConversionTable)
{
    struct Case {
        const char *member; // JSON text of the member "v"
        // Strings come back without quotes, while objects and arrays come back as JSON text with é
        // as plain UTF-8, unlike AsJSON, which escapes it.
        const char *asString;
        // Text converts only if all of it is an integer that fits, so "4x" and "2.5" give 0.
        // Fractions round to the nearest integer with ties going to the even one (2.5 to 2, 3.5 to
        // 4), and numbers beyond 64 bits stop at the nearest limit.
        int64_t asInt;
        // Text is true unless it is empty, so even "false" is true. An empty array is true as
        // well.
        bool asBool;
        double asFloat;
    } cases[] = {
        {R"("hello")", "hello", 0, true, 0.0},
        {R"("42")", "42", 42, true, 42.0},
        {R"("-17")", "-17", -17, true, -17.0},
        {R"("4x")", "4x", 0, true, 0.0},
        {R"("2.5")", "2.5", 0, true, 2.5},
        {R"("1e3")", "1e3", 0, true, 1000.0},
        {R"("")", "", 0, false, 0.0},
        {R"("false")", "false", 0, true, 0.0},
        {R"("99999999999999999999")", "99999999999999999999", 0, true, 1e20},
        {"12", "12", 12, true, 12.0},
        {"0", "0", 0, false, 0.0},
        {"-9223372036854775808", "-9223372036854775808", INT64_MIN, true, -9223372036854775808.0},
        {"2.5", "2.5", 2, true, 2.5},
        {"3.5", "3.5", 4, true, 3.5},
        {"-2.5", "-2.5", -2, true, -2.5},
        {"2.6", "2.6", 3, true, 2.6},
        {"0.0", "0", 0, false, 0.0},
        {"1e300", "1e+300", INT64_MAX, true, 1e300},
        {"-1e300", "-1e+300", INT64_MIN, true, -1e300},
        {"9.3e18", "9.3e+18", INT64_MAX, true, 9.3e18},
        {"true", "true", 1, true, 1.0},
        {"false", "false", 0, false, 0.0},
        {"null", "null", 0, false, 0.0},
        {R"({"a":"\u00e9","b":[1,2]})", "{\"a\":\"\xc3\xa9\",\"b\":[1,2]}", 0, true, 0.0},
        {"[]", "[]", 0, true, 0.0},
    };
    for (const Case &c : cases) {
        TKEZData d(std::string(R"({"v":)") + c.member + "}");
        SCOPED_TRACE(c.member);
        EXPECT_EQ(d.GetStringValue("v"), c.asString);
        EXPECT_EQ(d.GetInt64Value("v"), c.asInt);
        EXPECT_EQ(d.GetBoolValue("v"), c.asBool);
        EXPECT_EQ(d.GetFloatValue("v"), c.asFloat);
        EXPECT_EQ(d.GetDateTimeValue("v"), c.asFloat);
    }
    // These are 2^32 + 1 and its negative. The 32-bit read keeps only the low half, giving 1 and
    // -1, and does not stop at a limit as the 64-bit read does.
    TKEZData d(R"({"v":4294967297,"w":-4294967297})");
    EXPECT_EQ(d.GetIntValue("v"), 1);
    EXPECT_EQ(d.GetIntValue("w"), -1);
}

TEST(KEZData, TypedWritesReplaceAndTrimKeys)
{
    TKEZData d;
    d.SetStringValue(" Name ", "Caf\xc3\xa9");
    d.SetIntValue("Int", -5);
    // 2^53 + 1 has no exact double, so it only survives if integers are stored as integers.
    d.SetInt64Value("Big", 9007199254740993);
    d.SetBoolValue("On", true);
    d.SetFloatValue("F", 0.25);
    d.SetDateTimeValue("When", 45123.5);
    EXPECT_EQ(d.AsJSON(),
              R"({"Name":"Caf\u00e9","Int":-5,"Big":9007199254740993,"On":true,"F":0.25,"When":45123.5})");
    // Reads and writes trim the key, but KeyExists takes it as passed.
    EXPECT_FALSE(d.KeyExists(" Name "));
    EXPECT_TRUE(d.KeyExists("Name"));
    EXPECT_EQ(d.GetStringValue("  Name"), "Caf\xc3\xa9");

    // A write replaces the member whatever its kind, in its place.
    d.GetObjectValue("Int")->SetIntValue("x", 1);
    d.SetStringValue("Int", "now text");
    EXPECT_EQ(d.GetStringValue("Int"), "now text");
    EXPECT_EQ(d.ObjectCount(), 6);
    // A member that holds null still exists.
    EXPECT_TRUE(TKEZData(R"({"n":null})").KeyExists("n"));
}

TEST(KEZData, NamedChildrenShareTheParentsValue)
{
    TKEZData d;
    // Unlike the typed reads, GetObjectValue adds a missing member at once, as an empty object.
    TKEZData *game = d.GetObjectValue("Game");
    EXPECT_EQ(d.AsJSON(), R"({"Game":{}})");
    game->SetIntValue("ID", 5);
    EXPECT_EQ(d.AsJSON(), R"({"Game":{"ID":5}})");
    EXPECT_EQ(d.GetObjectValue(" Game "), game);
    EXPECT_EQ(game->Name(), "Game");

    // The same node, re-bound to the member's current value.
    d.SetAsJSON(R"({"Game":{"ID":7}})");
    game = d.GetObjectValue("Game");
    EXPECT_EQ(game->GetIntValue("ID"), 7);
    // The member turns into text and back into an object between two fetches, and the child must
    // then show the new object.
    d.SetStringValue("Game", "x");
    d.SetAsJSON(R"({"Game":{"ID":8}})");
    EXPECT_EQ(d.GetObjectValue("Game")->GetIntValue("ID"), 8);

    // Clear empties the member in place and keeps it in the parent.
    game = d.GetObjectValue("Game");
    game->Clear();
    EXPECT_EQ(d.AsJSON(), R"({"Game":{}})");

    // Delete removes the member; the key is used as passed.
    d.Delete(" Game ");
    EXPECT_TRUE(d.KeyExists("Game"));
    d.Delete("Game");
    EXPECT_EQ(d.AsJSON(), "{}");
}

TEST(KEZData, NumericKeySurvivesSaveAndLoad)
{
    test::TTempFolder dir;
    TKEZData d;
    // A key made of digits must stay an object key and not become an array index, both in memory
    // and after loading.
    d.GetObjectValue("12")->SetStringValue("Selected", "3");
    EXPECT_EQ(d.AsJSON(), R"({"12":{"Selected":"3"}})");
    d.SaveJSONToFile(dir.File("opts.json"));
    TKEZData back;
    ASSERT_TRUE(back.LoadJSONFromFile(dir.File("opts.json")));
    EXPECT_EQ(back.GetObjectValue("12")->GetStringValue("Selected"), "3");
}

TEST(KEZData, ChildOfNullOrScalarMemberReadsDefaultsAndWritesMakeAnObject)
{
    for (const char *member : {"null", "5", "\"text\"", "true", "[1,2]"}) {
        SCOPED_TRACE(member);
        TKEZData d(std::string(R"({"a":1,"S":)") + member + "}");
        // The member exists, so fetching it as an object leaves its value alone, even when that
        // value is null or a scalar.
        TKEZData *s = d.GetObjectValue("S");
        EXPECT_EQ(s->GetStringValue("x"), "");
        EXPECT_EQ(s->GetIntValue("x"), 0);
        EXPECT_FALSE(s->KeyExists("x"));
        EXPECT_EQ(s->ObjectCount(), 0);
        // There is no object to hold "Video" yet, so this child reads as empty and adds nothing to
        // the parent.
        TKEZData *deep = s->GetObjectValue("Video");
        EXPECT_EQ(deep->GetStringValue("mode"), "");
        EXPECT_EQ(deep->Count(), 0);
        EXPECT_EQ(deep->AsJSON(), "{}");
        // Reading changed nothing.
        EXPECT_EQ(d.AsJSON(), std::string(R"({"a":1,"S":)") + member + "}");

        // The write works its way up: S gives up its old value for an object, Video is created
        // inside it, and then mode is set.
        deep->SetStringValue("mode", "vga");
        EXPECT_EQ(d.AsJSON(), R"({"a":1,"S":{"Video":{"mode":"vga"}}})");
        // The older node s must see the object that the write through deep created, or this write
        // would lose Video.
        s->SetIntValue("n", 2);
        EXPECT_EQ(d.AsJSON(), R"({"a":1,"S":{"Video":{"mode":"vga"},"n":2}})");
    }
}

TEST(KEZData, AddTurnsNamedMemberIntoArray)
{
    TKEZData d(R"({"List":{"old":1},"Other":2})");
    TKEZData *list = d.GetObjectValue("List");
    // Add makes the member an array, which drops the old object {"old":1}, and appends an empty
    // element.
    TKEZData *first = list->Add();
    EXPECT_TRUE(list->IsArray());
    EXPECT_EQ(d.AsJSON(), R"({"List":[{}],"Other":2})");
    TKEZData *second = list->Add(false);
    second->SetIntValue("n", 2);
    // The first node is written after the second was added, so it must still be bound to element 0
    // when the array has grown.
    first->SetIntValue("n", 1);
    EXPECT_EQ(d.AsJSON(), R"({"List":[{"n":1},{"n":2}],"Other":2})");
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetItem(1), second);
    EXPECT_EQ(list->GetItem(0), first);

    TKEZData req;
    // With true, Add only makes the array and appends no element.
    req.GetObjectValue("Custom")->Add(true);
    EXPECT_EQ(req.AsJSON(), R"({"Custom":[]})");
    EXPECT_EQ(req.GetObjectValue("Custom")->Count(), 0);

    TKEZData ints;
    // A root object turns into an array in the same way and loses its members.
    ints.SetIntValue("dropped", 1);
    ints.AddElement(3);
    ints.AddElement(-4);
    EXPECT_EQ(ints.AsJSON(), "[3,-4]");
    EXPECT_EQ(ints.GetElement(1), "-4");
}

TEST(KEZData, ArrayChildrenFollowTheirElements)
{
    TKEZData d(R"({"Games":[{"n":0},{"n":1},{"n":2},{"n":3}]})");
    TKEZData *games = d.GetObjectValue("Games");
    ASSERT_EQ(games->Count(), 4);
    std::vector<TKEZData *> seen(4);
    // Fetching from the back creates the nodes out of index order, and the loop after it checks
    // that each index still leads to its own node.
    for (int i = 3; i >= 0; --i) {
        seen[i] = games->GetItem(i);
        EXPECT_EQ(seen[i]->GetIntValue("n"), i);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(games->GetItem(i), seen[i]);

    // A write through an element child changes the element.
    seen[2]->SetStringValue("name", "two");
    EXPECT_EQ(d.AsJSON(), R"({"Games":[{"n":0},{"n":1},{"n":2,"name":"two"},{"n":3}]})");

    // The later nodes move down with their elements: the one for n = 2 goes from index 2 to 1, the
    // one for n = 3 from 3 to 2.
    games->Delete(1);
    EXPECT_EQ(d.AsJSON(), R"({"Games":[{"n":0},{"n":2,"name":"two"},{"n":3}]})");
    EXPECT_EQ(games->GetItem(1), seen[2]);
    EXPECT_EQ(games->GetItem(1)->GetIntValue("n"), 2);
    EXPECT_EQ(games->GetItem(2), seen[3]);
    // With three elements left, the valid indexes are 0 to 2. Others are ignored.
    for (int bad : {-1, 3, 100})
        games->Delete(bad);
    EXPECT_EQ(games->Count(), 3);

    // Outside the array: a node without a value, the same one each time.
    TKEZData *past = games->GetItem(7);
    EXPECT_EQ(past->AsJSON(), "{}");
    EXPECT_EQ(games->GetItem(7), past);
    EXPECT_EQ(games->GetItem(-1)->GetIntValue("n"), 0);
}

TEST(KEZData, DeleteKeepsChildrenAlignedWhateverTheElementKinds)
{
    TKEZData d(R"([1,"two",{"n":3},[4],{"n":5}])");
    // Only elements 2, 4 and 0 get nodes, so deleting must also keep count of elements that have
    // none. Node three moves from 2 to 1 to 0, and node five from 4 to 3 to 2 to 1.
    TKEZData *three = d.GetItem(2);
    TKEZData *five = d.GetItem(4);
    TKEZData *one = d.GetItem(0);
    EXPECT_EQ(one->GetIntValue("n"), 0); // a scalar element reads defaults
    d.Delete(0);                          // an integer element
    EXPECT_EQ(d.GetItem(1), three);
    d.Delete(0); // a string element
    EXPECT_EQ(d.GetItem(0), three);
    EXPECT_EQ(d.GetItem(2), five);
    d.Delete(1); // an array element
    EXPECT_EQ(d.GetItem(1), five);
    EXPECT_EQ(five->GetIntValue("n"), 5);
    // Writing shows that the node is bound to the moved element and does not just remember its old
    // value.
    five->SetIntValue("n", 6);
    EXPECT_EQ(d.AsJSON(), R"([{"n":3},{"n":6}])");
}

TEST(KEZData, ElementChildReplacesItsOwnElement)
{
    // Add on an element child (from Add or GetItem) turns that element, not
    // the parent's last one, into an array.
    TKEZData d;
    TKEZData *list = d.GetObjectValue("L");
    TKEZData *a = list->Add();
    TKEZData *b = list->Add();
    b->SetIntValue("b", 1);
    // Element 0 becomes an array of its own while its neighbour {"b":1} stays as it was.
    a->Add()->SetIntValue("inner", 1);
    EXPECT_EQ(d.AsJSON(), R"({"L":[[{"inner":1}],{"b":1}]})");
    list->GetItem(1)->AddElement(7);
    EXPECT_EQ(d.AsJSON(), R"({"L":[[{"inner":1}],[7]]})");

    // A whole new value through AsJSON or Assign goes back into the element.
    TKEZData e(R"([{"x":0},{"y":0},{"z":0}])");
    // The elements are replaced in the order 1, 0, 2, so a value put back at the wrong index would
    // show in the text below.
    EXPECT_TRUE(e.GetItem(1)->SetAsJSON(R"({"parsed":true})"));
    TKEZData src(R"({"assigned":[1]})");
    e.GetItem(0)->Assign(src);
    e.GetItem(2)->SetIntValue("z", 9);
    EXPECT_EQ(e.AsJSON(), R"([{"assigned":[1]},{"parsed":true},{"z":9}])");
    EXPECT_EQ(e.GetItem(0)->GetObjectValue("assigned")->GetElement(0), "1");

    // A scalar element written to by key becomes an object in its place.
    TKEZData ints("[1,2]");
    ints.GetItem(1)->SetStringValue("s", "v");
    EXPECT_EQ(ints.AsJSON(), R"([1,{"s":"v"}])");
}

TEST(KEZData, AssignCloneAndAsJSONOnNamedChildren)
{
    TKEZData d(R"({"A":{"old":1},"B":2})");
    TKEZData src(R"({"new":[1,2]})");
    d.GetObjectValue("A")->Assign(src);
    EXPECT_EQ(d.AsJSON(), R"({"A":{"new":[1,2]},"B":2})");
    // Assign copies the value, so later changes to the source do not reach d.
    src.SetIntValue("later", 1);
    EXPECT_EQ(d.AsJSON(), R"({"A":{"new":[1,2]},"B":2})");

    d.GetObjectValue("A")->SetAsJSON("[3]");
    EXPECT_EQ(d.AsJSON(), R"({"A":[3],"B":2})");
    EXPECT_TRUE(d.GetObjectValue("A")->IsArray());

    auto copy = d.Clone();
    copy->SetIntValue("B", 3);
    // Changing a nested array shows that the clone shares nothing with d, even below the top
    // level.
    copy->GetObjectValue("A")->AddElement(4);
    EXPECT_EQ(d.AsJSON(), R"({"A":[3],"B":2})");
    EXPECT_EQ(copy->AsJSON(), R"({"A":[3,4],"B":3})");

    // Assigning a node its own child, or itself, is safe.
    d.Assign(*d.GetObjectValue("A"));
    EXPECT_EQ(d.AsJSON(), "[3]");
    d.Assign(d);
    EXPECT_EQ(d.AsJSON(), "[3]");
    TKEZData none;
    d.Assign(none);
    EXPECT_TRUE(d.Empty());
    EXPECT_EQ(d.AsJSON(), "{}");
}

TEST(KEZData, MalformedTextLeavesTheNodeEmpty)
{
    // Reading stops after the first complete value, and the text behind it is ignored.
    TKEZData ok(R"({"a":1} and more)");
    EXPECT_EQ(ok.GetIntValue("a"), 1);

    // In turn: no text, an object left open, a wrong closing bracket, no JSON at all, and a string
    // with a cut UTF-8 sequence. Each one also drops the value the node had before.
    for (const char *bad : {"", "{\"a\":1", "{\"a\":[1,2}", "not json", "{\"a\":\"\xc3\"}"}) {
        SCOPED_TRACE(bad);
        TKEZData d(R"({"keep":1})");
        EXPECT_FALSE(d.SetAsJSON(bad));
        EXPECT_EQ(d.AsJSON(), "{}");
        EXPECT_EQ(d.Count(), 0);
        EXPECT_EQ(d.GetIntValue("keep"), 0);
        EXPECT_TRUE(d.Empty());
    }

    // Hostile nesting is malformed text, not a stack overflow.
    TKEZData deep(std::string(512, '[') + std::string(512, ']'));
    EXPECT_TRUE(deep.IsArray());
    TKEZData tooDeep(std::string(513, '[') + std::string(513, ']'));
    EXPECT_EQ(tooDeep.AsJSON(), "{}");
    TKEZData hostile(std::string(1000000, '['));
    EXPECT_EQ(hostile.Count(), 0);
}

TEST(KEZData, EmptyObjectCountAndFields)
{
    struct Case {
        const char *text;
        bool empty;
        int objects;
    } cases[] = {{"null", true, 0}, {"{}", true, 0}, {R"({"a":null})", false, 1}, {"5", false, 0}};
    // A member holding null makes an object non-empty and is counted. The number 5 is not empty
    // either, though it has no members.
    for (const Case &c : cases) {
        TKEZData d(c.text);
        EXPECT_EQ(d.Empty(), c.empty) << c.text;
        EXPECT_EQ(d.ObjectCount(), c.objects) << c.text;
    }
    TKEZData d(R"({"z":1,"a":{"b":2},"m":[]})");
    // Fields lists the keys in the order they were added, not sorted. Indexes outside the list
    // give an empty string.
    auto fields = d.Fields();
    EXPECT_EQ(fields->AsJSON(), R"(["z","a","m"])");
    EXPECT_EQ(fields->GetElement(1), "a");
    EXPECT_EQ(fields->GetElement(3), "");
    EXPECT_EQ(fields->GetElement(-1), "");
    EXPECT_EQ(d.GetElement(0), ""); // not an array
}

TEST(KEZData, Files)
{
    test::TTempFolder dir;
    TKEZData d;
    d.SetStringValue("Name", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xae");
    d.GetObjectValue("Colors")->SetIntValue("Back", 16777215);

    d.SaveJSONToFile(dir.File("plain.json"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(dir.File("plain.json"), bytes));
    EXPECT_EQ(bytes, R"({"Name":"\u00e9t\u00e9 \ud83c\udfae","Colors":{"Back":16777215}})");

    d.SaveJSONToFile(dir.File("theme.ztps"), true, true);
    d.SaveJSONToFile(dir.File("raw.json"), false, false);
    // Loading takes no options, so it must recognise each form of file by itself and arrive at the
    // same value.
    for (const char *name : {"theme.ztps", "raw.json"}) {
        TKEZData back;
        ASSERT_TRUE(back.LoadJSONFromFile(dir.File(name))) << name;
        EXPECT_EQ(back.AsJSON(), bytes) << name;
    }

    // A byte-order mark is skipped; bad UTF-8 bytes read as U+FFFD.
    ASSERT_TRUE(WriteFileAtomic(dir.File("bom.json"), "\xEF\xBB\xBF{\"a\":\"x\xff\"}"));
    TKEZData bom;
    ASSERT_TRUE(bom.LoadJSONFromFile(dir.File("bom.json")));
    EXPECT_EQ(bom.GetStringValue("a"), "x\xef\xbf\xbd");

    // Missing and malformed files leave the node without a value.
    ASSERT_TRUE(WriteFileAtomic(dir.File("cut.json"), "{\"a\":"));
    for (const char *name : {"missing.json", "cut.json"}) {
        TKEZData bad(R"({"x":1})");
        EXPECT_FALSE(bad.LoadJSONFromFile(dir.File(name)));
        EXPECT_EQ(bad.AsJSON(), "{}");
    }

    // Saving reports a file it cannot create by throwing, while loading returns false.
    EXPECT_THROW(d.SaveJSONToFile(dir.File("no/such/folder/x.json")), EFCreateError);
}
