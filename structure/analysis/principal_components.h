// Reduction of a standardised model matrix to the scores of its leading principal components.
#ifndef STRUCTURE_ANALYSIS_PRINCIPAL_COMPONENTS_H
#define STRUCTURE_ANALYSIS_PRINCIPAL_COMPONENTS_H

#include "structure/analysis/structure_types.h"

namespace oscorstructure {

// Replaces `model` (rows = modelling steps) by its principal-component scores in decreasing
// order of variance, keeping the components whose variance exceeds 1 % of the largest (at least
// three, when there are as many). Columns whose mean is not a number are left out first when more
// than two others remain. When LAPACK cannot decompose the matrix, the matrix is left as it was
// (standardised, unreduced). A matrix without columns raises kelvo::error.
void reducePrincipalComponents(KelvoMatrix<double>& model);

}  // namespace oscorstructure

#endif  // STRUCTURE_ANALYSIS_PRINCIPAL_COMPONENTS_H
