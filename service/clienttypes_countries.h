// The service's countries and languages, the players of a game and the rows
// of a player search.
// Each record is read from one JSON object; a missing key reads as "", 0 or
// false.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLists.h"

#include <string>

namespace zul {

// A record of ID, name and code, as countries and languages come.
class TZULCodedItem {
public:
    explicit TZULCodedItem(const TKEZData &data);
    int ID() const { return FID; }
    const std::string &Name() const { return FName; }
    const std::string &Code() const { return FCode; }

private:
    int FID;
    std::string FName;
    std::string FCode;
};

class TZULCountry : public TZULCodedItem {
public:
    using TZULCodedItem::TZULCodedItem;
};

class TZULLanguage : public TZULCodedItem {
public:
    using TZULCodedItem::TZULCodedItem;
};

// One player of a game on the games page (clienttypes_countries.cpp).
class TZULGameUser {
public:
    explicit TZULGameUser(const TKEZData &data);

    const std::string &Name() const { return FName; }
    const std::string &Country() const { return FCountry; }
    int Level() const { return FLevel; }
    bool IsOnline() const { return FIsOnline; }
    bool IsIdle() const { return FIsIdle; }
    int GameLevel() const { return FGameLevel; }

private:
    std::string FName;
    std::string FCountry;
    int FLevel = 0;
    bool FIsOnline = false;
    bool FIsIdle = false;
    int FGameLevel = 0;
};

// One row of a player search: the player as the games page shows one, and
// what the player looks for.
class TZULPlayerSearchResult : public TZULGameUser {
public:
    explicit TZULPlayerSearchResult(const TKEZData &data);
    // The player's looking-for-game text.
    const std::string &LFG() const { return FLFG; }

private:
    std::string FLFG;
};

// Owning lists of the records, in the service's order.
class TZULCountries : public TKEZSyncObjectList<TZULCountry> {
public:
    TZULCountries() : TKEZSyncObjectList(true) {}
    // The first country with that ID; null when none.
    TZULCountry *GetItemByID(int id) const;
    // The first country whose code equals code exactly (letter case
    // counts); null when none.
    TZULCountry *GetItemByCode(const std::string &code) const;
};

class TZULLanguages : public TKEZSyncObjectList<TZULLanguage> {
public:
    TZULLanguages() : TKEZSyncObjectList(true) {}
};

class TZULPlayerSearchResults : public TKEZSyncObjectList<TZULPlayerSearchResult> {
public:
    TZULPlayerSearchResults() : TKEZSyncObjectList(true) {}
};

} // namespace zul
