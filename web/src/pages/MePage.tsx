import { DesktopStatus } from '../DesktopStatus';
import { PageTitle } from './PageTitle';

// The account page drives the desktop; until it is built it shows the desktop's run status.
export default function MePage() {
  return (
    <>
      <PageTitle title="我的" />
      <DesktopStatus />
    </>
  );
}
