#pragma once
// The shared icons (SVG, drawn for a 24 × 24 box with the stroke in currentColor). Use an
// icon as an image source: vdom::attr("src", shared_ui::icons::PLAY.url()).
#include "shared-ui/src/asset.hpp"

namespace shared_ui::icons {

extern const Asset LIGHT_MODE;               // sun.svg
extern const Asset CHEVRON_DOWN;             // chevron-down.svg
extern const Asset CHEVRON_LEFT;             // chevron-left.svg
extern const Asset CHEVRON_RIGHT;            // chevron-right.svg
extern const Asset TEXT_CUE_VISIBILITY_OFF;  // eye-off.svg
extern const Asset ADD;                      // plus.svg
extern const Asset LOCK;                     // lock.svg
extern const Asset PLAY;                     // play.svg
extern const Asset STOP;                     // square.svg
extern const Asset RESET;                    // rotate-ccw.svg
extern const Asset CANCEL;                   // undo-2.svg
extern const Asset DELETE;                   // x.svg
extern const Asset VOLUME;                   // volume-2.svg
extern const Asset CAPTURE;                  // camera.svg
extern const Asset CONFIRM;                  // check.svg
extern const Asset PREVIEW;                  // eye.svg
extern const Asset SPEAKER;                  // speaker.svg
extern const Asset TIMECODE;                 // timer.svg
extern const Asset DARK_MODE;                // moon.svg
extern const Asset PREDICTED;                // chart-spline.svg
extern const Asset DOWN;                     // chevron-down.svg: the button's drop-down chevron
extern const Asset MINUS;                    // minus.svg: the stepper's
extern const Asset PLUS;                     // plus.svg: the stepper's

}  // namespace shared_ui::icons
