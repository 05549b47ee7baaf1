#pragma once
// Registers the widgets with the component registry (once), so scenes and scripts can add
// them by their type names "Kelo.ProgressBar" and "Kelo.Head".
namespace Kelo {
void RegisterWidgetComponents();
}
