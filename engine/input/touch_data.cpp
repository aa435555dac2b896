/*
 * Binds the names used in scene files to the public members of the three touch controls. Register
 * them in the registry before building a scene that uses them, since the loader reports a type it
 * cannot find there as an error.
 */
#include "engine/input/touch_data.h"

#include "engine/data/component_registry.h"
#include "engine/input/touch_controls.h"

namespace engine::data {

void RegisterTouchComponents(ComponentRegistry& r) {
  r.Register<TouchStick>("TouchStick")
      .Field("horizontalAxis", &TouchStick::horizontalAxis)
      .Field("verticalAxis", &TouchStick::verticalAxis)
      .Field("radius", &TouchStick::radius)
      .Field("deadZone", &TouchStick::deadZone);
  r.Register<TouchLookArea>("TouchLookArea")
      .Field("xAxis", &TouchLookArea::xAxis)
      .Field("yAxis", &TouchLookArea::yAxis)
      .Field("sensitivity", &TouchLookArea::sensitivity);
  r.Register<TouchButton>("TouchButton").Field("button", &TouchButton::button);
}

}  // namespace engine::data
