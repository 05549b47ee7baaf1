#pragma once
// Registers the small widgets with the component registry (once): "Kelo.Radar", "Kelo.Drag2D",
// "Kelo.ParticleParent", "Kelo.SwitchButton", "Kelo.AniEvent" and "Kelo.UIParticleSystem".
namespace Kelo {
void RegisterMiscWidgetComponents();
}
