/*
 * Fills country, language and player records from JSON objects, copying the values so that a
 * record does not depend on its JSON afterwards, and finds countries by linear search.
 */
#include "service/clienttypes_countries.h"

#include "service/clienttypes_keys.h"

namespace zul {

TZULCodedItem::TZULCodedItem(const TKEZData &data)
    : FID(data.GetIntValue("ID")), FName(data.GetStringValue("Name")), FCode(data.GetStringValue("Code"))
{
}

TZULGameUser::TZULGameUser(const TKEZData &data)
{
    namespace U = GameUserKeys;
    FName = data.GetStringValue(U::Name);
    FCountry = data.GetStringValue(U::Country);
    FLevel = data.GetIntValue(U::Level);
    FIsOnline = data.GetBoolValue(U::IsOnline);
    FIsIdle = data.GetBoolValue(U::IsIdle);
    FGameLevel = data.GetIntValue(U::GameLevel);
}

// The base constructor reads the shared player keys from the same object, so just the LFG text is
// added here.
TZULPlayerSearchResult::TZULPlayerSearchResult(const TKEZData &data)
    : TZULGameUser(data), FLFG(data.GetStringValue("LFG"))
{
}

TZULCountry *TZULCountries::GetItemByID(int id) const
{
    return FindByID(id);
}

TZULCountry *TZULCountries::GetItemByCode(const std::string &code) const
{
    for (auto *c : *this)
        if (c->Code() == code)
            return c;
    return nullptr;
}

} // namespace zul
