// The program's mark: the same drawing that the menu entry's and the window's icon are rendered
// from (icons/quorvane.svg), so the front end shows no other picture of it.
export { default as logoUrl } from '../../../icons/quorvane.svg';
