/*
 * Binds the inline jet templates to plain functions of fixed order. The templates return by value,
 * so a quotient may be written over its own numerator or denominator.
 */
#include "kinematics/kernels/jet_arithmetic.h"

void QuotientJetPos(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b) {
    out = kin_jets::Div<0>(a, b);
}

void QuotientJetPosVel(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b) {
    out = kin_jets::Div<1>(a, b);
}

void QuotientJetPosVelAcc(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b) {
    out = kin_jets::Div<2>(a, b);
}

void SquaredNormJetPosVelAcc(CoordinateJet& out, const PointJet& p) { out = kin_jets::SquaredNorm<2>(p); }

void SquaredNormJetPosToJerk(CoordinateJet& out, const PointJet& p) { out = kin_jets::SquaredNorm<3>(p); }
