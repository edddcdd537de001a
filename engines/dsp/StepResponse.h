#pragma once

#include <complex>

/*  The exact frequency response of a linear per-sample update, read off the update itself.
    A topology whose small-signal step is linear in its states and input (leaks, damping
    and output mix included) passes that step here, so its drawn curve is what the audio
    path does rather than an analog prototype that leaves details out. */

/** H (e^jw) = D + C (e^jw I - A)^-1 B for the update next = A s + B x, y = C s + D x,
    where step (state, x, next) writes next and returns y; the step is probed with unit
    states and a unit input. Returns 0 when the system is singular at omega. */
template <int N, typename Step>
std::complex<double> stepResponse (Step&& step, double omega)
{
    using C = std::complex<double>;
    double zero[N] {}, next[N] {};
    const double d = step (zero, 1.0, next);

    C m[N][N + 1];   // [e^jw I - A | B]
    for (int i = 0; i < N; ++i)
        m[i][N] = next[i];

    double c[N] {};
    const C z = std::polar (1.0, omega);
    for (int j = 0; j < N; ++j)
    {
        double unit[N] {};
        unit[j] = 1.0;
        c[j] = step (unit, 0.0, next);
        for (int i = 0; i < N; ++i)
            m[i][j] = (i == j ? z : C (0.0)) - next[i];
    }

    // Gaussian elimination with partial pivoting; N is small (2 to 4).
    for (int col = 0; col < N; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < N; ++r)
            if (std::abs (m[r][col]) > std::abs (m[pivot][col]))
                pivot = r;
        if (std::abs (m[pivot][col]) < 1.0e-300)
            return 0.0;
        for (int k = 0; k <= N; ++k)
            std::swap (m[col][k], m[pivot][k]);
        for (int r = col + 1; r < N; ++r)
        {
            const C f = m[r][col] / m[col][col];
            for (int k = col; k <= N; ++k)
                m[r][k] -= f * m[col][k];
        }
    }

    C v[N];
    C h = d;
    for (int i = N - 1; i >= 0; --i)
    {
        C sum = m[i][N];
        for (int k = i + 1; k < N; ++k)
            sum -= m[i][k] * v[k];
        v[i] = sum / m[i][i];
        h += c[i] * v[i];
    }
    return h;
}
