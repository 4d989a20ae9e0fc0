#pragma once

class QWidget;

// The refusal shake: ten points to each side and back, twice, in 0.06 s steps.
void shakeWidget(QWidget* widget);
