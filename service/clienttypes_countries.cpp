#include "service/clienttypes_countries.h"

namespace zul {

TZULCodedItem::TZULCodedItem(const TKEZData &data)
    : FID(data.GetIntValue("ID")), FName(data.GetStringValue("Name")), FCode(data.GetStringValue("Code"))
{
}

TZULPlayerSearchResult::TZULPlayerSearchResult(const TKEZData &data)
    : FName(data.GetStringValue("Name")), FCountry(data.GetStringValue("Country")),
      FLevel(data.GetIntValue("Level")), FIsOnline(data.GetBoolValue("IsOnline")),
      FIsIdle(data.GetBoolValue("IsIdle")), FGameLevel(data.GetIntValue("GameLevel")),
      FLFG(data.GetStringValue("LFG"))
{
}

TZULCountry *TZULCountries::GetItemByID(int id) const
{
    for (auto *c : *this)
        if (c->ID() == id)
            return c;
    return nullptr;
}

TZULCountry *TZULCountries::GetItemByCode(const std::string &code) const
{
    for (auto *c : *this)
        if (c->Code() == code)
            return c;
    return nullptr;
}

} // namespace zul
