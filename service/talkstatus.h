// The talking state of a voice client, as its talk-status callback reports
// it; the voice client, the launch and the room events all speak it.
#pragma once

namespace zul {

enum TTS3TalkStatus { tsNotTalking, tsTalking, tsTalkingWhileDisabled };

} // namespace zul
