// The app-wide objects: made fresh at start-up, deleted at the end.
#pragma once

void CreateGlobalObjects();
// Each object only when it exists; every pointer is null afterwards.
void DeleteGlobalObjects();
