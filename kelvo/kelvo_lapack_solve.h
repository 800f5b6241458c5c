// LAPACK's linear solvers and QR factorisation, declared from their Fortran interfaces (every
// argument by address).
#ifndef KELVO_KELVO_LAPACK_SOLVE_H
#define KELVO_KELVO_LAPACK_SOLVE_H

extern "C" {
// LU factorisation with partial pivoting and solve of A X = B.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
// Minimum-norm least-squares solution through the singular value decomposition.
void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, double* s, const double* rcond, int* rank, double* work,
             const int* lwork, int* info);
// QR factorisation with Householder reflections (R above the diagonal, reflectors below).
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
}

#endif  // KELVO_KELVO_LAPACK_SOLVE_H
