import { useParams } from 'react-router';
import { routeId } from '../route-id';
import { PageTitle } from './PageTitle';

export default function ReaderPage() {
  const params = useParams();
  const id = routeId(params.id);
  if (id === null) {
    return (
      <>
        <PageTitle title="阅读" />
        <p className="empty">没有找到对应内容，可能已被移除。</p>
      </>
    );
  }
  return <PageTitle title="阅读" />;
}
