// The recovery code claimed at sign-in, which the account page shows again.
export { getRecoveryCode, setRecoveryCode } from './recovery-code';
