// Models the interface places itself (a mode's named objects, the model
// widget): an instance made from an XML description and the object
// properties applied to it.
//
// Main thread only. Presentation state.
#pragma once

class LXMLElement;
class Quarn3D_Instance;

// "alpha" 0..255, "shader" (an effect name), "scale" (all three axes),
// child "Rotation" (x, y, z angles, the position kept) and child "Position"
// (the rotation kept).
void ApplyObjectProperties(Quarn3D_Instance* instance, const LXMLElement* element);
// An instance of the element's "model" with the object properties applied;
// null when the model does not load.
Quarn3D_Instance* CreateInstanceFromXml(const LXMLElement* element);
