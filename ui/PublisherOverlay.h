// The publisher's overlays (rewarded videos, interstitials, the rate-us
// prompt, the privacy screens) drawn as one full-screen ImGui window over
// the canvas, in every scene, the window and screenshots alike. A click on
// one of its buttons presses that button of the local ads service.
#pragma once

namespace endzone {

struct Overlay;

// The countdown line of a rewarded video ("Reward in 4 s"); empty when none.
// Writes into `out` (a fixed buffer) so a frame does not allocate.
void OverlayCountdown(const Overlay& o, char* out, int size);

}  // namespace endzone
