/*
 * Tests the record lists for countries, languages and player search results, which are filled from
 * JSON in the shape the service sends. Fill parses the text and adds one record per array element,
 * and the tests then read the records back by index, ID or code. Between them they fix what a
 * missing key, a number sent as text, a duplicate and an empty array turn into.
 */
#include "service/clienttypes_countries.h"

#include <gtest/gtest.h>

using namespace zul;

namespace {

// One record per element of the named array, in array order.
template <class TList, class TItem>
void Fill(TList &list, const std::string &json, const char *arrayName)
{
    // This parsed tree lives only until Fill returns, but the tests read the records afterwards,
    // so each item has to take its values over in its constructor.
    TKEZData data(json);
    // arrayName must name an array that is present in json, as the result is used without a check.
    TKEZData *items = data.GetObjectValue(arrayName);
    // The list gets a plain pointer to each new record, and no test deletes one.
    for (int i = 0; i < items->Count(); ++i)
        list.Add(new TItem(*items->GetItem(i)));
}

} // namespace

TEST(Countries, ReadFromTheServiceArrayAndLookedUp)
{
    // Four records with planned oddities: an ID in quotes, a missing code, and an ID that appears
    // twice with codes differing only in case.
    TZULCountries countries;
    Fill<TZULCountries, TZULCountry>(countries,
                                     R"({"Countries":[{"ID":276,"Name":"Germany","Code":"DE"},)"
                                     R"({"ID":250,"Name":"France","Code":"FR"},{"ID":"40","Name":"Austria"},)"
                                     R"({"ID":276,"Name":"Second","Code":"de"}]})",
                                     "Countries");
    ASSERT_EQ(countries.Count(), 4);
    EXPECT_EQ(countries[1]->Name(), "France");
    EXPECT_EQ(countries[2]->ID(), 40);     // a number sent as text converts
    EXPECT_EQ(countries[2]->Code(), "");   // a missing key reads as empty

    EXPECT_EQ(countries.GetItemByID(276), countries[0]); // the first of two
    EXPECT_EQ(countries.GetItemByID(1), nullptr);
    EXPECT_EQ(countries.GetItemByCode("FR"), countries[1]);
    EXPECT_EQ(countries.GetItemByCode("de"), countries[3]); // letter case counts
    EXPECT_EQ(countries.GetItemByCode("fr"), nullptr);
    // An empty code is searched for like any other and finds Austria, the one record without a
    // code.
    EXPECT_EQ(countries.GetItemByCode(""), countries[2]);
}

TEST(Languages, ReadFromTheServiceArray)
{
    TZULLanguages languages;
    Fill<TZULLanguages, TZULLanguage>(languages, R"({"Languages":[{"ID":7,"Name":"Deutsch","Code":"de"},{}]})",
                                      "Languages");
    // The empty object counts as a record, so indexes keep matching the array.
    ASSERT_EQ(languages.Count(), 2);
    EXPECT_EQ(languages[0]->ID(), 7);
    EXPECT_EQ(languages[0]->Name(), "Deutsch");
    EXPECT_EQ(languages[0]->Code(), "de");
    // Missing numbers read as 0, just as missing text reads as empty.
    EXPECT_EQ(languages[1]->ID(), 0);
    EXPECT_EQ(languages[1]->Name(), "");
}

TEST(PlayerSearch, RowsAndAnEmptyAnswer)
{
    TZULPlayerSearchResults results;
    Fill<TZULPlayerSearchResults, TZULPlayerSearchResult>(
        results,
        R"({"Players":[{"Name":"Kai","Country":"DE","Level":12,"IsOnline":true,"IsIdle":false,)"
        R"("GameLevel":3,"LFG":"Doom II tonight"},{"Name":"Bo"}]})",
        "Players");
    ASSERT_EQ(results.Count(), 2);
    const auto *kai = results[0];
    EXPECT_EQ(kai->Name(), "Kai");
    EXPECT_EQ(kai->Country(), "DE");
    EXPECT_EQ(kai->Level(), 12);
    EXPECT_TRUE(kai->IsOnline());
    EXPECT_FALSE(kai->IsIdle());
    EXPECT_EQ(kai->GameLevel(), 3);
    EXPECT_EQ(kai->LFG(), "Doom II tonight");
    // The second row has only a name; a missing flag reads as false.
    EXPECT_FALSE(results[1]->IsOnline());
    EXPECT_EQ(results[1]->LFG(), "");

    TZULPlayerSearchResults none;
    // An empty array is a valid answer without matches and adds nothing to the list.
    Fill<TZULPlayerSearchResults, TZULPlayerSearchResult>(none, R"({"Players":[]})", "Players");
    EXPECT_EQ(none.Count(), 0);
}
