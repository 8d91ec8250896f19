// A key event as the keyboard hooks are fed it.
#pragma once

#include "platform/hooks.h"

#include <cstdint>

namespace zul::test {

inline THookKeyInput Key(uint32_t vk, bool down, bool repeat = false)
{
    THookKeyInput k;
    k.vkCode = vk;
    k.down = down;
    k.repeat = repeat;
    return k;
}

} // namespace zul::test
