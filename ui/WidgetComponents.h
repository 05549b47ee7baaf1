#pragma once
// Registers the widgets with the component registry (once), so scenes and scripts can add
// them by their type names "Kelo.ProgressBar", "Kelo.Head" and "Kelo.MeshHead".
namespace Kelo {
void RegisterWidgetComponents();
}
