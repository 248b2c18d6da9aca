// The text-table renderer (placeholder until the renderer lands).
#pragma once
